// The rules a space's own fields obey, apart from any store: the name, description and
// colour checks, the time zone check, the organisation's default-space name, the
// limits, the entity-tag test of a change, and the membership records of the people
// another subsystem puts into a new or default space.
//
// Every refusal is a 422 AppError with the exact field, reason and text the API shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {

inline constexpr std::size_t kMaxWorkspacesPerOrganisation = 500;
inline constexpr std::size_t kMaxWorkspaceNameChars = 80;
inline constexpr std::size_t kMaxWorkspaceDescriptionChars = 500;
inline constexpr std::size_t kMaxColourTokenChars = 32;
inline constexpr std::string_view kDefaultWorkspaceColour = "green";
// What the view shows for a space without a (known) zone of its own.
inline constexpr std::string_view kFallbackTimeZone = "Europe/Berlin";

// The name trimmed: 1 to 80 characters without control characters.
[[nodiscard]] Result<std::string> validate_workspace_name(std::string_view text);
// The description trimmed: at most 500 characters; tab and line feed are its only
// allowed control characters; empty is allowed.
[[nodiscard]] Result<std::string> validate_workspace_description(std::string_view text);
// "#rrggbb" in either case, stored lower-case, or a token of at most 32 characters of
// a-z, 0-9 and '-'.
[[nodiscard]] Result<std::string> validate_workspace_colour(std::string_view text);

// Whether `name` is an IANA time zone name, exactly as spelled (letter case counts).
// The names are matched against a list held in memory; a name is never used to open
// anything. Custom offsets such as "GMT+5" are no IANA names.
[[nodiscard]] bool is_iana_time_zone(std::string_view name);
// The trimmed name when it is one, else 422 `invalid_time_zone`
// "\"<name>\" is not an IANA time zone such as Europe/Berlin".
[[nodiscard]] Result<std::string> validate_time_zone(std::string_view text);
// The zone a space view shows: the stored one when it names an IANA zone, else
// Europe/Berlin.
[[nodiscard]] std::string view_time_zone(const std::optional<std::string>& stored);

// The organisation's default space's name in its default language ("General" without
// one).
[[nodiscard]] std::string_view default_workspace_name(std::optional<Locale> language);

// The `If-Match` test of a record at `revision`: true without the header (or with one
// that is not visible ASCII); else, trimmed, "*" or `r<revision>` once a leading W/ and
// the double quotes at either end are taken off.
[[nodiscard]] bool if_match_matches(std::optional<std::string_view> header, std::int64_t revision);

// One person put into a space by another subsystem.
struct InitialMember {
  std::string user_id;
  WorkspaceRole role = WorkspaceRole::Viewer;
  JoinedVia joined_via = JoinedVia::Added;
};

// One membership per entry, in order: a person, added by nobody, joined and updated at
// `at`. Writes nothing.
[[nodiscard]] std::vector<WorkspaceMemberRecord> initial_member_records(std::string_view organisation_id,
                                                                        std::string_view workspace_id,
                                                                        std::span<const InitialMember> members,
                                                                        Timestamp at);

}  // namespace rux
