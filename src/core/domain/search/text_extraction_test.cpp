// Text extraction of served versions over the hosted setup: which files are queued,
// that a version is queued once, and that a run for a version no longer served stores
// nothing.
#include "core/domain/search/text_extraction.hpp"

#include <gtest/gtest.h>

#include "core/blob/memory_blob_store.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/content_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/outbox_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::fulltext {
namespace {

class TextExtraction : public ::testing::Test {
 protected:
  TextExtraction() {
    auto& s = setup_.state;
    s.blobs = std::make_shared<blob::MemoryBlobStore>();
    s.text_extractor = std::make_shared<InProcessTextExtractor>();
    auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, setup_.sleeper);
    s.job_queue = std::make_shared<jobs::JobQueue>(s.stores.jobs, transport, setup_.clock, s.ids);
  }

  // A file whose version 1 holds `bytes` of `type`, served unless `served` is false.
  void add_file(const std::string& id, const std::string& type, const std::string& bytes, bool served = true,
                bool trashed = false) {
    add_version(id, 1, type, bytes);
    FileRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = id;
    f.parent_id = "root";
    f.name = id;
    f.content_type = type;
    f.current_version_id = id + "-v1";
    if (trashed) f.trashed_at = setup_.clock->now();
    std::vector<store::ContentChange> changes{store::change::PutFile{f}};
    if (served) changes.push_back(store::change::MarkServed{"o1", "w1", id, id + "-v1", 1});
    ASSERT_TRUE(setup_.state.stores.content->apply_content_changes(changes, {}));
  }
  void add_version(const std::string& file, int number, const std::string& type, const std::string& bytes) {
    FileVersionRecord v;
    v.organisation_id = "o1";
    v.file_id = file;
    v.version = number;
    v.id = file + "-v" + std::to_string(number);
    v.object_key = "orgs/o1/files/" + file + "/" + v.id;
    v.content_type = type;
    v.scan_status = ScanStatus::Clean;
    ASSERT_TRUE(setup_.state.blobs->put(v.object_key, blob::body_of_bytes(bytes), std::nullopt));
    const std::vector<store::ContentChange> changes{store::change::PutFileVersion{v}};
    ASSERT_TRUE(setup_.state.stores.content->apply_content_changes(changes, {}));
  }
  std::optional<std::string> text_of(const std::string& file, const std::string& version) {
    return *setup_.state.stores.content->get_search_text("o1", file, version);
  }
  std::optional<jobs::SearchExtract> needs(const std::string& file) {
    return *version_needs_text_extraction(setup_.state, "o1", "w1", file);
  }

  testing::HostedSetup setup_;
};

TEST_F(TextExtraction, OnlyServedExtractableVersionsWithoutTextAreWanted) {
  add_file("md", "text/markdown", "# notes");
  add_file("svg", "image/svg+xml", "<svg/>");
  add_file("png", "image/png", "\x89PNG");
  add_file("unscanned", "text/plain", "hello", /*served=*/false);
  add_file("trashed", "text/plain", "hello", true, /*trashed=*/true);
  struct Case {
    std::string file;
    bool wanted;
  };
  for (const Case& c : {Case{"md", true}, Case{"svg", true}, Case{"png", false}, Case{"unscanned", false},
                        Case{"trashed", false}, Case{"missing", false}}) {
    EXPECT_EQ(needs(c.file).has_value(), c.wanted) << c.file;
  }
  EXPECT_EQ(needs("md")->version_id, "md-v1");
  ASSERT_TRUE(setup_.state.stores.content->put_search_text("o1", "md", "md-v1", "# notes"));
  EXPECT_FALSE(needs("md")) << "its text is stored already";
}

TEST_F(TextExtraction, AVersionIsQueuedOnce) {
  add_file("report", "application/pdf", "%PDF-1.4");
  ASSERT_TRUE(queue_text_extraction(setup_.state, "o1", "w1", "report"));
  ASSERT_TRUE(queue_text_extraction(setup_.state, "o1", "w1", "report"));
  auto jobs = setup_.state.stores.jobs->list_resource_jobs("report", 10);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->front().job_type, "search.extract");
  EXPECT_EQ(jobs->front().idempotency_key, "search-text:report-v1");
}

TEST_F(TextExtraction, TheRunStoresTextOfTheServedVersionAndRecordsIt) {
  add_file("notes", "text/plain", "first  line\n\n second");
  ASSERT_TRUE(local_text_extract(setup_.state, *needs("notes")));
  EXPECT_EQ(text_of("notes", "notes-v1"), "first line\nsecond");

  // A job for a version that stopped being served stores nothing.
  add_version("notes", 2, "text/plain", "newer");
  const std::vector<store::ContentChange> serve{store::change::MarkServed{"o1", "w1", "notes", "notes-v2", 2}};
  ASSERT_TRUE(setup_.state.stores.content->apply_content_changes(serve, {}));
  const jobs::SearchExtract stale{"o1", "w1", "notes", "notes-v1"};
  ASSERT_TRUE(setup_.state.stores.content->delete_search_text("o1", "notes", std::nullopt));
  EXPECT_EQ(*extract_version_text(setup_.state, stale), 0u);
  EXPECT_EQ(text_of("notes", "notes-v1"), std::nullopt);

  auto events = setup_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"), setup_.clock->now().plus_seconds(1), std::nullopt, 10);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->items.size(), 1u);
  auto envelope = events::EventEnvelope::decode(events->items[0].payload);
  ASSERT_TRUE(envelope);
  const auto* extracted = envelope->payload.get<events::FileTextExtracted>();
  ASSERT_NE(extracted, nullptr);
  EXPECT_EQ(extracted->chars, 17u);
  EXPECT_EQ(envelope->workspace_id, "w1");
}

}  // namespace
}  // namespace rux::fulltext
