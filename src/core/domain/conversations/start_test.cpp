// start_conversation in the hosted setup (o1; space w1 with ana, bob and the service
// identities si1, si2; cy only in w2), over the SQLite conversation and people stores:
// what each request is refused with, and what the plain road writes with the gate open.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/start.hpp"

namespace rux {
namespace {

using testing::ConversationSetup;

std::string refusal(const Result<ConversationView>& r) {
  if (r) return "ok";
  std::string out = std::to_string(r.error().status) + " " + r.error().code + ": " + r.error().message;
  if (r.error().reason) out += " (" + *r.error().reason + ")";
  return out;
}

CreateConversation body(std::vector<std::string> participants, std::optional<ConversationVisibility> visibility = {},
                        std::optional<std::string> title = {}, std::optional<std::string> channel_id = {}) {
  return CreateConversation{std::move(participants), visibility, std::move(title), std::move(channel_id)};
}
constexpr auto kPrivate = ConversationVisibility::Private;

std::vector<std::string> keys(int n, const char* prefix = "agent:a") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(StartConversation, RefusesBeforeWritingAnything) {
  ConversationSetup s;
  const Principal ana = s.person("ana");
  const auto start = [&](const char* who, const char* space, CreateConversation body) {
    return refusal(start_conversation(s.state, std::string(who).starts_with("si") ? s.key(who) : s.person(who), "o1",
                                      space, std::move(body)));
  };

  // The gate closed: people features are refused first, even in a space the caller can't see.
  EXPECT_EQ(start("cy", "w1", body({"agent:rux"})),
            "422 validation_failed: conversations with participants aren't available in this organisation yet");
  EXPECT_EQ(start("ana", "w1", body({}, kPrivate)),
            "422 validation_failed: conversations with participants aren't available in this organisation yet");
  EXPECT_EQ(start("cy", "w1", {}), "404 not_found: space not found");

  s.open_gate();
  struct Case {
    const char* who;
    CreateConversation body;
    std::string want;
  };
  const Case cases[] = {
      {"ana", body({}, {}, " \t"), "422 validation_failed: title must not be empty (required)"},
      {"ana", body({}, {}, std::string(201, 'x')), "422 validation_failed: title must be at most 200 characters (too_long)"},
      {"ana", body({}, kPrivate, {}, "ch1"),
       "422 validation_failed: a channel thread's readers are its channel's: leave out visibility"},
      {"ana", body({"user:"}),
       "422 validation_failed: \"user:\" is not a participant key (`user:<id>` or `agent:<id>`) (invalid_participant)"},
      {"ana", body({"team:x"}),
       "422 validation_failed: \"team:x\" is not a participant key (`user:<id>` or `agent:<id>`) (invalid_participant)"},
      // 21 distinct entries fail although one of them is the caller.
      {"ana", body([] { auto k = keys(20); k.push_back("user:ana"); return k; }()),
       "422 validation_failed: participants must have at most 20 entries (too_many)"},
      {"si1", body({"user:bob"}), "403 insufficient_scope: API keys never invite, mention or reach people"},
      {"ana", body({"user:cy"}), "422 not_a_workspace_member: user:cy is not a member of this space"},
      {"ana", body({}, ConversationVisibility::Channel),
       "422 validation_failed: channel threads are started in a channel"},
  };
  for (const Case& c : cases) EXPECT_EQ(start(c.who, "w1", c.body), c.want) << c.want;
  EXPECT_EQ(s.outbox_rows(), 0);
  (void)ana;
}

TEST(StartConversation, PlainRoadWritesTheConversationItsPeopleAndOneEventEach) {
  ConversationSetup s;
  s.open_gate();
  // A space whose agent conversations stay private.
  WorkspaceConversationSettingsRecord settings;
  settings.organisation_id = "o1";
  settings.workspace_id = "w1";
  settings.agent_conversations = AgentConversations::PrivateAllowed;
  settings.updated_at = s.clock->now();
  ASSERT_TRUE(s.state.stores.conversation_people->put_space_conversation_settings(settings, {}));

  // agent:rux twice (once with spaces) and the caller's own key: one listed key.
  auto view = start_conversation(s.state, s.person("ana"), "o1", "w1", body({"agent:rux", " agent:rux ", "user:ana"}, {}, std::string(200, '*')));
  ASSERT_TRUE(view) << refusal(view);
  EXPECT_EQ(view->visibility, ConversationVisibility::Private);
  EXPECT_EQ(view->agent_id, std::nullopt);
  EXPECT_EQ(view->kind, ConversationKind::Direct);
  EXPECT_EQ(view->peer_key, "agent:rux");
  EXPECT_EQ(view->can_post, true);
  EXPECT_EQ(view->created_by, (ActorRef{ActorKind::User, "ana"}));
  EXPECT_EQ(view->status, ConversationStatus::Open);

  auto stored = s.state.stores.conversations->get_conversation("o1", view->id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->title.size(), 400u);  // each '*' escaped
  EXPECT_EQ(s.participant_keys(**stored), (std::vector<std::string>{"agent:rux", "user:ana"}));
  EXPECT_EQ(s.outbox_rows("json_extract(body, '$.subject') = 'rux.events.v1.conversation.created'"), 1);
  EXPECT_EQ(s.outbox_rows("json_extract(body, '$.subject') = 'rux.events.v1.conversation.participant_added'"), 1);

  // A service identity naming an agent gets no participant record of its own.
  auto keyed = start_conversation(s.state, s.key("si1"), "o1", "w1", body({"agent:rux"}));
  ASSERT_TRUE(keyed) << refusal(keyed);
  EXPECT_EQ(keyed->created_by, (ActorRef{ActorKind::ServiceIdentity, "si1"}));
  auto keyed_record = s.state.stores.conversations->get_conversation("o1", keyed->id);
  ASSERT_TRUE(keyed_record && *keyed_record);
  EXPECT_EQ(s.participant_keys(**keyed_record), (std::vector<std::string>{"agent:rux"}));
}

TEST(StartConversation, SharedAgentConversationsWithoutChannelsAreSharedOnes) {
  ConversationSetup s;
  s.open_gate();
  WorkspaceConversationSettingsRecord settings;
  settings.organisation_id = "o1";
  settings.workspace_id = "w1";
  settings.agent_conversations = AgentConversations::Shared;
  settings.updated_at = s.clock->now();
  ASSERT_TRUE(s.state.stores.conversation_people->put_space_conversation_settings(settings, {}));

  EXPECT_EQ(refusal(start_conversation(s.state, s.person("ana"), "o1", "w1",
                                       body({}, kPrivate))),
            "422 validation_failed: in this space conversations with an agent start in a channel "
            "(workspace_shares_conversations)");
  auto view = start_conversation(s.state, s.person("ana"), "o1", "w1", {});
  ASSERT_TRUE(view) << refusal(view);
  EXPECT_EQ(view->visibility, ConversationVisibility::Workspace);
  // A conversation between people is no agent conversation: it stays private.
  auto people = start_conversation(s.state, s.person("ana"), "o1", "w1", body({"user:bob"}));
  ASSERT_TRUE(people) << refusal(people);
  EXPECT_EQ(people->visibility, ConversationVisibility::Private);
  EXPECT_EQ(people->participant_keys, (std::vector<std::string>{"user:bob"}));
}

}  // namespace
}  // namespace rux
