// Which agents answer a post, whom it must invite first, and which mentioned people see
// it. Pure: it reads the post's routing inputs and answers three lists, each without
// duplicates and in the order of first addition.
//
//   1. the chat's own agent answers first: the only agent of a private chat of the
//      author and that agent, or of a conversation a service identity made and posts in
//      (with no person in it); else a channel thread's own agent
//   2. each mention in order (the author's own key and texts that are no key skipped):
//        agent  participant -> answers;  else missing (a channel thread skips it)
//        person participant, shared conversation, open channel or channel member
//               -> mentioned;  else missing
//   3. nobody answers yet: the quoted agent, when it takes part, answers alone
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/domain/conversations/participants.hpp"
#include "records/actor_ref.hpp"

namespace rux::conversations {

struct MentionRoutingInput {
  ActorRef author{};                          // a person or a service identity
  std::vector<std::string> participant_keys{};  // the active ones, with the poster who joins
  std::vector<std::string> mentions{};        // in text order
  VisibilityClass visibility = VisibilityClass::Private;
  ActorRef creator{};
  std::optional<std::string> quote_agent{};   // a participant key
  std::optional<std::string> thread_agent{};  // an agent id
  bool open_channel = false;                // everyone may be mentioned in the thread
  std::vector<std::string> channel_members{};  // a members-only channel's people
};

struct MentionRouting {
  std::vector<std::string> answering_agents{};      // agent ids, first one answers first
  std::vector<std::string> missing_participants{};  // keys to invite before posting
  std::vector<std::string> mentioned_people{};      // person ids
  friend bool operator==(const MentionRouting&, const MentionRouting&) = default;
};

[[nodiscard]] MentionRouting route_mentions(const MentionRoutingInput& input);

// The chat's only agent: exactly one agent key, and either a private chat of exactly one
// person and that agent, or (any other visibility) a conversation a service identity
// made with no person in it.
[[nodiscard]] std::optional<std::string> sole_conversation_agent(VisibilityClass visibility, ActorKind creator_kind,
                                                                 const std::vector<std::string>& participant_keys);

}  // namespace rux::conversations
