// WorkspaceMemberRecord: one membership of a space (a person or a service identity),
// with the in-memory store's page of a space's members and list of a person's
// memberships.
//
// Stored form: all 9 keys in the order below, `added_by` `null` for nobody, and
// `member_type` always. An absent `member_type`, or an array form that ends after
// `updated_at`, reads as a person, as the store's count of a space's people also
// assumes; `null` fails (only absence gives the default).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

// Each role can do what the one before it does, and more.
enum class WorkspaceRole { Viewer, Editor, Admin };
RUX_ENUM_SPELLINGS(WorkspaceRole, "viewer", "editor", "admin")

enum class JoinedVia { Created, Signup, Added, AutoJoin, SelfJoin, Migration };
RUX_ENUM_SPELLINGS(JoinedVia, "created", "signup", "added", "auto_join", "self_join", "migration")

struct WorkspaceMemberRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string user_id;  // a service identity's id when member_type says so
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
  JoinedVia joined_via = JoinedVia::Added;
  std::optional<std::string> added_by;  // none when nobody added the member
  Timestamp joined_at;
  Timestamp updated_at;
  MemberType member_type = MemberType::User;

  friend bool operator==(const WorkspaceMemberRecord&, const WorkspaceMemberRecord&) = default;
};

constexpr auto describe(codec::Tag<WorkspaceMemberRecord>) {
  using R = WorkspaceMemberRecord;
  using codec::field;
  return codec::record("WorkspaceMemberRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("user_id", &R::user_id),
                       field("workspace_role", &R::workspace_role), field("joined_via", &R::joined_via),
                       field("added_by", &R::added_by), field("joined_at", &R::joined_at),
                       field("updated_at", &R::updated_at), field("member_type", &R::member_type).defaulted());
}

// The in-memory store's table of memberships: keyed by (organisation_id, workspace_id,
// user_id), compared as bytes in that order.
using WorkspaceMemberTable = std::map<std::tuple<std::string, std::string, std::string>, WorkspaceMemberRecord>;

struct WorkspaceMemberPage {
  std::vector<WorkspaceMemberRecord> members;  // in user_id order
  std::optional<std::string> next_cursor;      // the user_id of the page's last member
};

// A page of one space's members after `cursor` (byte order), at most `limit` of them.
// There is a next cursor only when more members follow the page (never for a limit of
// 0), as in the SQLite store's page.
[[nodiscard]] WorkspaceMemberPage workspace_member_page(const WorkspaceMemberTable& table,
                                                        std::string_view organisation_id,
                                                        std::string_view workspace_id,
                                                        std::optional<std::string_view> cursor, std::size_t limit);

// Every membership of one person (or service identity) in an organisation, in
// workspace_id order.
[[nodiscard]] std::vector<WorkspaceMemberRecord> memberships_of_user(const WorkspaceMemberTable& table,
                                                                     std::string_view organisation_id,
                                                                     std::string_view user_id);

}  // namespace rux
