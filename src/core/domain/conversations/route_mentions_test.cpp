#include "core/domain/conversations/route_mentions.hpp"

#include <gtest/gtest.h>

namespace rux::conversations {
namespace {

using Keys = std::vector<std::string>;
const ActorRef kAna{ActorKind::User, "ana"};
const ActorRef kKey{ActorKind::ServiceIdentity, "si1"};

TEST(RouteMentions, DecidesWhoAnswersWhomToInviteAndWhoIsMentioned) {
  struct Case {
    const char* name;
    MentionRoutingInput in;
    MentionRouting out;
  };
  const std::vector<Case> cases{
      {"a private chat of one person and a space agent is answered by that agent",
       {.author = kAna, .participant_keys = {"user:ana", "agent:helper"}, .creator = kAna},
       {.answering_agents = {"helper"}}},
      {"with a second person in it nobody answers unmentioned",
       {.author = kAna, .participant_keys = {"user:ana", "user:bob", "agent:helper"}, .creator = kAna},
       {}},
      {"two mentioned agents answer in mention order, each once",
       {.author = kAna,
        .participant_keys = {"user:ana", "user:bob", "agent:rux", "agent:helper"},
        .mentions = {"agent:helper", "agent:rux", "agent:helper"},
        .creator = kAna},
       {.answering_agents = {"helper", "rux"}}},
      {"mentioning oneself and texts that are no key is ignored",
       {.author = kAna, .participant_keys = {"user:ana", "user:bob"}, .mentions = {"user:ana", "team:x"}, .creator = kAna},
       {}},
      {"an agent outside a private chat must be invited",
       {.author = kAna, .participant_keys = {"user:ana", "user:bob"}, .mentions = {"agent:helper"}, .creator = kAna},
       {.missing_participants = {"agent:helper"}}},
      {"an agent outside a channel thread is neither invited nor answering",
       {.author = kAna,
        .participant_keys = {"user:ana"},
        .mentions = {"agent:helper"},
        .visibility = VisibilityClass::Channel,
        .creator = kAna},
       {}},
      {"a person outside a private chat must be invited, once",
       {.author = kAna, .participant_keys = {"user:ana", "agent:rux"}, .mentions = {"user:bob", "user:bob"}, .creator = kAna},
       {.answering_agents = {"rux"}, .missing_participants = {"user:bob"}}},
      {"a person outside a shared conversation is mentioned without an invitation",
       {.author = kAna,
        .participant_keys = {"user:ana", "agent:rux"},
        .mentions = {"user:bob"},
        .visibility = VisibilityClass::Shared,
        .creator = kAna},
       {.mentioned_people = {"bob"}}},
      {"a members-only channel's member is mentioned; someone else is missing",
       {.author = kAna,
        .participant_keys = {"user:ana"},
        .mentions = {"user:bob", "user:cy"},
        .visibility = VisibilityClass::Channel,
        .creator = kAna,
        .channel_members = {"bob"}},
       {.missing_participants = {"user:cy"}, .mentioned_people = {"bob"}}},
      {"an open channel lets anyone be mentioned",
       {.author = kAna,
        .participant_keys = {"user:ana"},
        .mentions = {"user:cy"},
        .visibility = VisibilityClass::Channel,
        .creator = kAna,
        .open_channel = true},
       {.mentioned_people = {"cy"}}},
      {"a quoted agent answers only when nobody else does",
       {.author = kAna,
        .participant_keys = {"user:ana", "user:bob", "agent:helper", "agent:other"},
        .creator = kAna,
        .quote_agent = "agent:other"},
       {.answering_agents = {"other"}}},
      {"a mention wins over the quote",
       {.author = kAna,
        .participant_keys = {"user:ana", "user:bob", "agent:helper", "agent:other"},
        .mentions = {"agent:helper"},
        .creator = kAna,
        .quote_agent = "agent:other"},
       {.answering_agents = {"helper"}}},
      {"a quoted agent that no longer takes part answers nothing",
       {.author = kAna, .participant_keys = {"user:ana", "user:bob"}, .creator = kAna, .quote_agent = "agent:other"},
       {}},
      {"a channel thread's own agent answers first",
       {.author = kAna,
        .participant_keys = {"user:ana", "agent:helper", "agent:rux"},
        .mentions = {"agent:rux"},
        .visibility = VisibilityClass::Channel,
        .creator = kAna,
        .thread_agent = "helper"},
       {.answering_agents = {"helper", "rux"}}},
      {"an API key in the conversation it made, with one agent and no person, is answered",
       {.author = kKey, .participant_keys = {"agent:helper"}, .visibility = VisibilityClass::Shared, .creator = kKey},
       {.answering_agents = {"helper"}}},
      {"an API key in another identity's conversation starts nobody unmentioned",
       {.author = kKey,
        .participant_keys = {"agent:helper"},
        .visibility = VisibilityClass::Shared,
        .creator = {ActorKind::ServiceIdentity, "si2"}},
       {}},
      {"an agent's own post starts no agent",
       {.author = {ActorKind::Agent, "helper"},
        .participant_keys = {"user:ana", "agent:helper", "agent:rux"},
        .mentions = {"agent:rux"},
        .creator = kAna},
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(route_mentions(c.in), c.out) << c.name;
}

TEST(RouteMentions, SoleConversationAgent) {
  EXPECT_EQ(sole_conversation_agent(VisibilityClass::Private, ActorKind::User, Keys{"user:a", "agent:x"}), "x");
  EXPECT_EQ(sole_conversation_agent(VisibilityClass::Private, ActorKind::User, Keys{"agent:x", "agent:y", "user:a"}),
            std::nullopt);
  EXPECT_EQ(sole_conversation_agent(VisibilityClass::Shared, ActorKind::User, Keys{"agent:x"}), std::nullopt);
  EXPECT_EQ(sole_conversation_agent(VisibilityClass::Shared, ActorKind::ServiceIdentity, Keys{"agent:x"}), "x");
  EXPECT_EQ(sole_conversation_agent(VisibilityClass::Shared, ActorKind::ServiceIdentity, Keys{"agent:x", "user:a"}),
            std::nullopt);
}

}  // namespace
}  // namespace rux::conversations
