// The people of a conversation: the participant key that names a participant
// everywhere, one conversation's people as the read rule and the post bookkeeping see
// them (ConversationPeople), the readers of a channel thread, and the writing of a
// conversation's participant records with the member entries and indexes the lists read.
//
// Conversations stored before people were recorded have no participant rows; they read
// as synthesized ones (the creator when a person, and the conversation's agent), and the
// first save writes exactly those. Conversations outside a space have no bookkeeping.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "records/actor_ref.hpp"
#include "records/channel_records.hpp"
#include "records/conversation_records.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;

inline constexpr std::string_view kBuiltinAgentId = "rux";

struct ParsedParticipantKey {
  ParticipantType type = ParticipantType::User;
  std::string id;
  friend bool operator==(const ParsedParticipantKey&, const ParsedParticipantKey&) = default;
};

// Split at the first ":"; exactly `user` or `agent` before it and something after it.
[[nodiscard]] std::optional<ParsedParticipantKey> parse_participant_key(std::string_view text);
[[nodiscard]] std::optional<std::string> user_id_from_key(std::string_view text);
// "<kind>:<id>" for every actor kind (`service_identity:<id>` too).
[[nodiscard]] std::string actor_key(const ActorRef& actor);

// "workspace" -> Shared, "channel" -> Channel, anything else or none -> Private.
enum class VisibilityClass { Private, Shared, Channel };
[[nodiscard]] VisibilityClass visibility_class(const std::optional<std::string>& visibility);
// The canonical stored text of a class: "private", "workspace", "channel".
[[nodiscard]] std::string_view visibility_text(VisibilityClass c);

// The conversation's `created_by`, else its user as a person.
[[nodiscard]] ActorRef conversation_creator(const ConversationRecord& conversation);

// Who reads a channel thread when reading is decided by the channel.
struct ChannelReaders {
  std::string channel_id;
  std::optional<std::string> default_agent;
  std::optional<std::string> binding_id;
  std::set<std::string, std::less<>> members;
  bool archived = false;
  bool is_default_channel = false;
  ChannelMembership membership = ChannelMembership::Invited;
  friend bool operator==(const ChannelReaders&, const ChannelReaders&) = default;
};

// Channel readers by channel id, owned by one request: a single check passes a fresh
// one, a list shares one across its conversations.
using ChannelCache = std::map<std::string, std::optional<ChannelReaders>, std::less<>>;

struct ConversationPeople {
  std::vector<ParticipantRecord> participants;  // by participant key
  ActorRef creator;
  std::optional<ChannelReaders> channel_readers;
  bool stored = false;  // false: synthesized
  VisibilityClass visibility = VisibilityClass::Private;
};

// Private conversations with more than two active participants are groups.
[[nodiscard]] MemberEntryKind conversation_kind(const ConversationPeople& people);

[[nodiscard]] std::vector<ParticipantRecord> synthesize_participants(const ConversationRecord& conversation);
// Without channel readers; no records means synthesized ones.
[[nodiscard]] ConversationPeople build_conversation_people(const ConversationRecord& conversation,
                                                           std::vector<ParticipantRecord> records);
// Blocking. None without a channel id. A missing channel reads as an archived,
// invite-only channel without members, so nobody reads by membership.
[[nodiscard]] Result<std::optional<ChannelReaders>> load_channel_members(const AppState& state,
                                                                         const ConversationRecord& conversation);
// Blocking: the participant rows and, for a channel thread, its readers through `cache`.
[[nodiscard]] Result<ConversationPeople> load_participants(const AppState& state,
                                                           const ConversationRecord& conversation,
                                                           ChannelCache& cache);

// For a direct conversation: the first other active participant's key.
[[nodiscard]] std::optional<std::string> peer_key(const std::vector<ParticipantRecord>& participants,
                                                  MemberEntryKind kind, std::string_view user_id);
[[nodiscard]] std::vector<std::string> active_user_ids(const std::vector<ParticipantRecord>& participants);

// The minimum step between two moves of a member entry or channel link.
inline constexpr std::int64_t kActivityStepSeconds = 10;

// Blocking. Writes synthesized records when none are stored, then a member entry per
// active person, the space index of a shared conversation and the channel link of a
// thread. Each write failure ends it; earlier writes stay.
[[nodiscard]] Result<void> save_participants(const AppState& state, const ConversationRecord& conversation);

// Blocking. The conversation's agent `agent_id` gives way to the built-in assistant:
// its record becomes `removed`, `agent:rux` becomes (or is added) `active`, each with
// its event. Nothing for synthesized people.
[[nodiscard]] Result<void> hand_back_to_builtin_agent(const AppState& state, const ConversationRecord& conversation,
                                                      std::string_view agent_id);

}  // namespace rux
