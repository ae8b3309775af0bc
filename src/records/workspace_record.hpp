// WorkspaceRecord: one space of an organisation as the space store keeps it, with its
// deletion while it waits to be purged; and the in-memory store's list of an
// organisation's spaces.
//
// Stored form: all 15 keys in the order below, `null` for no value; the array form may
// end after `archived_at` (`time_zone` and `deletion` have defaults), never earlier. A
// deleted space has no status of its own: it is "active" or "archived" with a
// `deletion`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

enum class WorkspaceStatus { Active, Archived };
RUX_ENUM_SPELLINGS(WorkspaceStatus, "active", "archived")

// Present while a deleted space waits to be purged; every field is required.
struct WorkspaceDeletion {
  Timestamp deleted_at;
  std::string deleted_by;
  Timestamp purge_after;  // admins may restore until an hour before; the daily purge after
  bool active_before = false;  // a restore makes the space active again when true

  friend bool operator==(const WorkspaceDeletion&, const WorkspaceDeletion&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceDeletion>) {
  using R = WorkspaceDeletion;
  using codec::field;
  return codec::record("WorkspaceDeletion", field("deleted_at", &R::deleted_at), field("deleted_by", &R::deleted_by),
                       field("purge_after", &R::purge_after), field("active_before", &R::active_before));
}

struct WorkspaceRecord {
  std::string organisation_id;
  std::string id;
  std::string name;         // unique per organisation regardless of case (claimed apart)
  std::string description;  // empty text when there is none
  std::string colour;       // "#rrggbb" or a colour token's name
  bool is_default = false;  // the "General" space: never archived or deleted
  bool auto_join = false;   // new people join it as editors
  WorkspaceStatus status = WorkspaceStatus::Active;
  std::int64_t revision = 0;
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> archived_at;
  std::optional<std::string> time_zone;  // IANA name for the space's schedules
  std::optional<WorkspaceDeletion> deletion;

  friend bool operator==(const WorkspaceRecord&, const WorkspaceRecord&) = default;
};

constexpr auto describe(codec::Tag<WorkspaceRecord>) {
  using R = WorkspaceRecord;
  using codec::field;
  return codec::record("WorkspaceRecord", field("organisation_id", &R::organisation_id), field("id", &R::id),
                       field("name", &R::name), field("description", &R::description), field("colour", &R::colour),
                       field("is_default", &R::is_default), field("auto_join", &R::auto_join),
                       field("status", &R::status), field("revision", &R::revision),
                       field("created_by", &R::created_by), field("created_at", &R::created_at),
                       field("updated_at", &R::updated_at), field("archived_at", &R::archived_at),
                       field("time_zone", &R::time_zone).defaulted(), field("deletion", &R::deletion).defaulted());
}

// The in-memory store's table of spaces: keyed by (organisation_id, id), compared as
// bytes, the organisation first.
using WorkspaceTable = std::map<std::pair<std::string, std::string>, WorkspaceRecord>;

// Copies of the organisation's spaces, archived and deleted ones included, in id order
// (as the SQLite store's list). An organisation id that merely begins with the given
// one is another organisation.
[[nodiscard]] std::vector<WorkspaceRecord> organisation_workspaces(const WorkspaceTable& table,
                                                                   std::string_view organisation_id);

}  // namespace rux
