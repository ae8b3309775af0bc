// Whom the caller could still invite into a conversation: the space's person members
// who may chat and the agents active in the space, without those who already take part
// (people who left or were removed may be invited again). People first, in the space's
// member order, then agents with the built-in assistant first. Never paged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;
struct Principal;

struct ParticipantCandidate {
  std::string key;
  ParticipantType type = ParticipantType::User;
  std::string id;
  std::optional<std::string> display_name;  // people only
  friend bool operator==(const ParticipantCandidate&, const ParticipantCandidate&) = default;
};
constexpr auto describe(codec::Tag<ParticipantCandidate>) {
  using R = ParticipantCandidate;
  using codec::field;
  return codec::record("ParticipantCandidate", field("key", &R::key), field("type", &R::type), field("id", &R::id),
                       field("display_name", &R::display_name).defaulted().omit_if_none());
}

struct ParticipantCandidateList {
  std::vector<ParticipantCandidate> items;
};
constexpr auto describe(codec::Tag<ParticipantCandidateList>) {
  return codec::record("ParticipantCandidateList", codec::field("items", &ParticipantCandidateList::items));
}

// Blocking. `q` keeps people whose display name or e-mail, and agents whose id, holds
// it (ignoring case); blank means everyone.
[[nodiscard]] Result<ParticipantCandidateList> list_participant_candidates(
    const AppState& state, const Principal& caller, std::string_view organisation_id, std::string_view workspace_id,
    std::string_view conversation_id, const std::optional<std::string>& q);

}  // namespace rux
