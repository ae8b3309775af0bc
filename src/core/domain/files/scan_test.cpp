// Recording a scan verdict while another writer changes the file between the verdict's
// read and its write: the other writer's change stays and the verdict still lands.
#include "core/domain/files/scan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/domain/files/upload_file.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/testing/forwarding_content_store.hpp"

namespace rux {
namespace {

using store::testing::InterleavingContentStore;

FileRecord plan_file() {
  FileRecord f;
  f.organisation_id = "o1";
  f.workspace_id = "w1";
  f.id = "f1";
  f.parent_id = "root";
  f.name = "plan.txt";
  f.current_version = 1;
  f.current_version_id = "v1";
  f.content_type = "text/plain";
  f.scan_status = ScanStatus::Scanning;
  f.revision = 1;
  return f;
}

FileVersionRecord plan_version(std::int32_t number) {
  FileVersionRecord v;
  v.organisation_id = "o1";
  v.file_id = "f1";
  v.version = number;
  v.id = "v" + std::to_string(number);
  v.object_key = "orgs/o1/files/f1/" + v.id;
  v.content_type = "text/plain";
  v.author_kind = AuthorKind::Agent;  // no e-mail to send
  v.scan_status = ScanStatus::Scanning;
  return v;
}

void apply(store::ContentStore& content, std::vector<store::ContentChange> changes) {
  auto applied = content.apply_content_changes(changes, {});
  ASSERT_TRUE(applied) << applied.error().chain_text();
  ASSERT_EQ(*applied, store::ContentApplyOutcome::Applied);
}

TEST(ScanVerdict, AWriteBetweenTheVerdictsReadAndItsWriteIsKept) {
  struct Case {
    const char* what;
    std::function<void(store::ContentStore&)> meanwhile;
    // The file afterwards, as the other writer left it with the verdict on top.
    std::int32_t current_version;
    const char* name;
    ScanStatus file_scan;
    std::uint64_t revision;
  };
  const Case cases[] = {
      {"a save of version 2",
       [](store::ContentStore& content) {
         FileRecord saved = plan_file();
         saved.current_version = 2;
         saved.current_version_id = "v2";
         saved.revision = 2;
         apply(content, {store::change::PutFile{saved}, store::change::PutFileVersion{plan_version(2)},
                         store::change::PutListing{file_listing_row(saved)}});
       },
       2, "plan.txt", ScanStatus::Scanning, 2},
      {"a rename",
       [](store::ContentStore& content) {
         FileRecord renamed = plan_file();
         renamed.name = "renamed.txt";
         renamed.revision = 2;
         apply(content, {store::change::DeleteListing{file_listing_row(plan_file())}, store::change::PutFile{renamed},
                         store::change::PutListing{file_listing_row(renamed)}});
       },
       1, "renamed.txt", ScanStatus::Clean, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HostedSetup setup;
    auto content = std::make_shared<InterleavingContentStore>(setup.state.stores.content);
    setup.state.stores.content = content;
    const FileRecord file = plan_file();
    apply(*content, {store::change::PutFile{file}, store::change::PutFileVersion{plan_version(1)},
                     store::change::PutListing{file_listing_row(file)},
                     store::change::PutPendingScan{PendingScan{"o1", "w1", "f1", 1, "v1", {}}}});
    content->before_next_apply = c.meanwhile;

    auto recorded =
        apply_scan_verdict(setup.state, "o1", "w1", "f1", 1, ScanVerdict{ScanVerdict::Kind::Clean, "e", {}});
    ASSERT_TRUE(recorded) << recorded.error().message;

    auto stored = content->get_file("o1", "w1", "f1");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->current_version, c.current_version);
    EXPECT_EQ((*stored)->name, c.name);
    EXPECT_EQ((*stored)->scan_status, c.file_scan);
    EXPECT_EQ((*stored)->revision, c.revision);
    EXPECT_EQ((*stored)->served_version, 1);  // the clean version 1 is served either way
    auto version = content->get_file_version("o1", "f1", 1);
    ASSERT_TRUE(version && *version);
    EXPECT_EQ((*version)->scan_status, ScanStatus::Clean);
    auto scans = content->list_pending_scans();
    ASSERT_TRUE(scans);
    EXPECT_TRUE(scans->empty());

    // The one listing row shows the file as the store now holds it.
    auto rows = content->list_children("o1", "w1", "root", std::nullopt, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().name, c.name);
    EXPECT_EQ(rows->front().current_version, c.current_version);
    EXPECT_EQ(rows->front().scan_status, c.file_scan);
    EXPECT_EQ(rows->front().has_served_version, true);
  }
}

}  // namespace
}  // namespace rux
