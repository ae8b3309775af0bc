// The entry views as written: which keys a view leaves out, the plain form without the
// `space_id` alias, and the capabilities by role, chain and mount.
#include "core/domain/files/entry_views.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

constexpr Timestamp kT{1'800'000'000, 0};

FolderRecord folder(std::string id, std::string parent, std::string source = "rux") {
  FolderRecord f;
  f.organisation_id = "o1";
  f.workspace_id = "w1";
  f.id = std::move(id);
  f.parent_id = std::move(parent);
  f.name = "N" + f.id;
  f.source = std::move(source);
  f.revision = 3;
  f.created_by = "u1";
  f.created_at = f.updated_at = kT;
  return f;
}

WorkspaceAccess access_as(std::optional<WorkspaceRole> role, bool archived = false) {
  WorkspaceAccess a;
  a.record.id = "w1";
  a.organisation_role = UserRole::Member;
  a.workspace_role = role;
  a.read_only = archived;
  return a;
}

std::string flags(const EntryCapabilities& c) {
  std::string out;
  for (const bool f : {c.write, c.rename, c.move, c.trash, c.versions, c.restore_version, c.download})
    out += f ? '1' : '0';
  return out;
}

TEST(EntryViews, CapabilitiesByRoleChainAndMount) {
  const FolderChain own = {folder("a", "root"), folder("b", "a")};
  const FolderChain mount = {folder("a", "root"), folder("m", "a", "connector")};
  const FolderChain below_mount = {folder("m", "root", "connector"), folder("c", "m")};
  struct Case {
    const char* name;
    const FolderChain* chain;
    WorkspaceAccess access;
    const char* want;  // write rename move trash versions restore_version download
  };
  const Case cases[] = {
      {"editor", &own, access_as(WorkspaceRole::Editor), "1111111"},
      {"viewer", &own, access_as(WorkspaceRole::Viewer), "0000101"},
      {"editor of an archived space", &own, access_as(WorkspaceRole::Editor, true), "0000101"},
      {"mount folder, admin", &mount, access_as(WorkspaceRole::Admin), "1110000"},
      {"mount folder, viewer", &mount, access_as(WorkspaceRole::Viewer), "0000000"},
      {"below a mount", &below_mount, access_as(WorkspaceRole::Admin), "0000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(flags(entry_capabilities(*c.chain, c.access)), c.want) << c.name;
}

TEST(EntryViews, WrittenFormsLeaveAbsentKeysOut) {
  const FolderChain chain = {folder("a", "root")};
  const FolderEntryView view = rux_folder_view(chain, "Team", access_as(WorkspaceRole::Viewer));
  EXPECT_EQ(folder_entry_to_plain_json(view),
            R"({"capabilities":{"download":true,"move":false,"rename":false,"restore_version":false,"trash":false,)"
            R"("versions":true,"write":false},"created_at":"2027-01-15T08:00:00Z","created_by":"u1","id":"a",)"
            R"("name":"Na","parent_id":"root","path":[{"id":"root","name":"Team"},{"id":"a","name":"Na"}],)"
            R"("revision":3,"source":"rux","updated_at":"2027-01-15T08:00:00Z","workspace_id":"w1"})");

  FileRecord f;
  f.workspace_id = "w1";
  f.id = "f1";
  f.parent_id = "root";
  f.name = "a.txt";
  f.current_version_id = "v1";
  f.created_at = f.updated_at = kT;
  const std::string file = file_entry_to_plain_json(rux_file_view(f, {}, "Team", access_as(WorkspaceRole::Editor)));
  // No clean version yet: no served version; the path is the root alone.
  EXPECT_EQ(file.find("served_version"), std::string::npos) << file;
  EXPECT_EQ(file.find("dimensions"), std::string::npos) << file;
  EXPECT_NE(file.find(R"("path":[{"id":"root","name":"Team"}])"), std::string::npos) << file;
  EXPECT_NE(file.find(R"("scan_status":"scanning")"), std::string::npos) << file;

  EntryRow row;
  row.kind = EntryKind::Folder;
  row.id = "a";
  row.name = "Na";
  row.parent_id = "root";
  row.updated_at = kT;
  EXPECT_EQ(write_record_sorted(listing_item_view(row)),
            R"({"id":"a","kind":"folder","name":"Na","parent_id":"root","updated_at":"2027-01-15T08:00:00Z"})");
  row.kind = EntryKind::File;
  row.size_bytes = -4;
  row.has_served_version = false;
  EXPECT_EQ(write_record_sorted(listing_item_view(row)),
            R"({"available":false,"id":"a","kind":"file","name":"Na","parent_id":"root","size_bytes":0,)"
            R"("updated_at":"2027-01-15T08:00:00Z"})");
}

}  // namespace
}  // namespace rux
