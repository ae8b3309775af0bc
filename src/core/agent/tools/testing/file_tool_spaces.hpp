// What the file tool tests build: spaces administered by one person, and files uploaded
// into them and scanned. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/scan.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::tools::testing {

// Space `id` of o1 named `name`, with `admin` as its one member, an admin.
inline void add_admin_space(AppState& state, const char* id, const char* name, const char* admin = "u1") {
  const Timestamp now = state.clock->now();
  WorkspaceRecord w;
  w.organisation_id = "o1";
  w.id = id;
  w.name = name;
  w.revision = 1;
  w.created_by = admin;
  w.created_at = w.updated_at = now;
  std::vector<WorkspaceMemberRecord> rows{
      {"o1", id, admin, WorkspaceRole::Admin, JoinedVia::Added, std::nullopt, now, now, MemberType::User}};
  ASSERT_TRUE(state.stores.workspaces->create_workspace(w, rows, {}));
}

// Uploads `bytes` as `name` into `parent` (none: the top of the space; a new version
// when the name is taken), then scans that version with `verdict` unless none is given.
// The file's id.
inline std::string upload_file(const AppState& state, const Principal& by, const char* space, const std::string& name,
                               const std::string& bytes,
                               std::optional<ScanVerdict::Kind> verdict = ScanVerdict::Kind::Clean,
                               std::optional<std::string_view> parent = std::nullopt) {
  auto made = files_create_file(state, by, "o1", space, parent, name, OnConflict::NewVersion,
                                UploadBody{std::nullopt, bytes.size(), blob::body_of_bytes(bytes)});
  EXPECT_TRUE(made) << made.error().text();
  if (!made) return {};
  if (verdict) {
    EXPECT_TRUE(apply_scan_verdict(state, "o1", space, made->view.id, made->view.current_version,
                                   ScanVerdict{*verdict, "test", ""}));
  }
  return made->view.id;
}

}  // namespace rux::tools::testing
