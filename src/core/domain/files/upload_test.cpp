#include "core/domain/files/upload.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/crypto.hpp"
#include "base/time_text.hpp"
#include "core/blob/memory_blob_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/memory/memory_store.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux {
namespace {

TEST(CheckUploadLength, MissingOverAndAtTheLimit) {
  constexpr std::uint64_t kLimit = 104'857'600;
  EXPECT_EQ(check_upload_length(kLimit, kLimit), kLimit);
  EXPECT_EQ(check_upload_length(kLimit, 0), 0u);

  auto missing = check_upload_length(kLimit, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 411);
  EXPECT_EQ(missing.error().code, "length_required");
  EXPECT_EQ(missing.error().message, "uploads need a Content-Length");

  auto over = check_upload_length(kLimit, kLimit + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().status, 413);
  EXPECT_EQ(over.error().code, "file_too_large");
  EXPECT_EQ(over.error().message, "files can have at most 104857600 bytes");
  ASSERT_TRUE(over.error().details);
  EXPECT_EQ(*over.error().details, (boost::json::object{{"max_bytes", kLimit}}));
}

TEST(UploadSlots, FifthConcurrentUploadWaitsForOneToFinish) {
  auto counter = std::make_shared<UploadCounter>();
  FilesSettings settings;
  std::vector<UploadSlot> running;
  for (int i = 0; i < 4; ++i) {
    auto admitted = admit_upload_unmetered(settings, counter, 10, "user-a");
    ASSERT_TRUE(admitted) << i;
    running.push_back(std::move(admitted->slot));
  }
  auto fifth = admit_upload_unmetered(settings, counter, 10, "user-a");
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().status, 429);
  EXPECT_EQ(fifth.error().code, "too_many_uploads");
  EXPECT_EQ(fifth.error().message, "wait for your other uploads to finish");
  EXPECT_TRUE(admit_upload_unmetered(settings, counter, 10, "user-b")) << "counts are per uploader";

  // A refused length takes no slot.
  EXPECT_EQ(admit_upload_unmetered(settings, counter, std::nullopt, "user-c").error().status, 411);
  EXPECT_EQ(counter->running("user-c"), 0u);

  running.pop_back();
  EXPECT_EQ(counter->running("user-a"), 3u);
  EXPECT_TRUE(admit_upload_unmetered(settings, counter, 10, "user-a"));
}

// A blob store whose every put fails as the back end would, not the body.
class BrokenBlobStore final : public blob::BlobStore {
 public:
  blob::BlobResult<std::uint64_t> put(std::string_view, blob::BlobBodyPtr, std::optional<std::uint64_t>) override {
    return std::unexpected(blob::BlobError::unavailable({"disk full"}));
  }
  blob::BlobResult<blob::BlobObject> get(std::string_view, std::optional<blob::BlobRange>) override {
    return std::unexpected(blob::BlobError::not_found());
  }
  blob::BlobResult<void> copy(std::string_view, std::string_view) override { return {}; }
  blob::BlobResult<void> delete_key(std::string_view) override {
    return std::unexpected(blob::BlobError::unavailable({"disk full"}));
  }
  blob::BlobResult<std::uint64_t> delete_prefix(std::string_view) override { return 0; }
};

class ReceiveUpload : public ::testing::Test {
 protected:
  static constexpr Timestamp kNow{1'772'409'600, 0};  // 2026-03-02

  std::vector<PendingObject> pending_today() {
    auto listed = content->list_pending_objects_for_day(CivilDate{2026, 3, 2});
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<PendingObject>{};
  }
  bool stored(std::string_view key) { return blobs.get(key, std::nullopt).has_value(); }

  std::shared_ptr<store::ContentStore> content =
      store::memory::make_content_store(std::make_shared<store::memory::MemoryStore>());
  blob::MemoryBlobStore blobs;
  PendingObject pending{"org/space/v1", "org", kNow};
};

TEST_F(ReceiveUpload, StoresHashesAndTypesTheBody) {
  auto empty = files_receive_upload(*content, blobs, pending, "notes.md", blob::body_of_bytes(""), 0);
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(empty->content_type, "text/markdown");
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(pending_today(), std::vector{pending}) << "the caller forgets it after the commit";

  PendingObject second{"org/space/v2", "org", kNow};
  std::vector<blob::BodyChunk> chunks{blob::SharedBytes(std::string("%PDF-1.7\n")),
                                      blob::SharedBytes(std::string("rest"))};
  auto pdf = files_receive_upload(*content, blobs, second, "scan.txt", blob::body_of_chunks(std::move(chunks)), 13);
  ASSERT_TRUE(pdf) << pdf.error().text();
  EXPECT_EQ(pdf->content_type, "application/pdf");
  EXPECT_EQ(pdf->size, 13u);
  EXPECT_EQ(pdf->sha256, hex_lower(sha256("%PDF-1.7\nrest")));

  forget_pending_object(*content, second.object_key);
  EXPECT_EQ(pending_today(), std::vector{pending});
}

TEST_F(ReceiveUpload, ABrokenBodyLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::vector<blob::BodyChunk> chunks;
    std::uint64_t declared;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte long", {blob::SharedBytes(std::string("12345"))}, 4});
  cases.push_back({"short", {blob::SharedBytes(std::string("123"))}, 4});
  cases.push_back({"failed", {blob::SharedBytes(std::string("12")), std::unexpected(std::string("reset"))}, 4});
  for (auto& c : cases) {
    auto answer = files_receive_upload(*content, blobs, pending, "a.txt", blob::body_of_chunks(std::move(c.chunks)),
                                       c.declared);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().status, 400) << c.what;
    EXPECT_EQ(answer.error().code, "upload_incomplete") << c.what;
    EXPECT_TRUE(pending_today().empty()) << c.what;
    EXPECT_FALSE(stored(pending.object_key)) << c.what;
  }
}

TEST_F(ReceiveUpload, StorageFailureKeepsThePendingRecord) {
  BrokenBlobStore broken;
  auto answer = files_receive_upload(*content, broken, pending, "a.txt", blob::body_of_bytes("abc"), 3);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 503);
  EXPECT_EQ(answer.error().code, "storage_unavailable");
  EXPECT_EQ(pending_today(), std::vector{pending});

  // Discarding can't delete the object either, so the record still points at it.
  discard_upload(*content, broken, pending.object_key);
  EXPECT_EQ(pending_today(), std::vector{pending});
}

TEST_F(ReceiveUpload, DiscardDeletesObjectThenRecord) {
  ASSERT_TRUE(files_receive_upload(*content, blobs, pending, "a.txt", blob::body_of_bytes("abc"), 3));
  ASSERT_TRUE(stored(pending.object_key));
  discard_upload(*content, blobs, pending.object_key);
  EXPECT_FALSE(stored(pending.object_key));
  EXPECT_TRUE(pending_today().empty());
}

}  // namespace
}  // namespace rux
