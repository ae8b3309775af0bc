// A request body read from the stream the network side fills: its bytes, its failure,
// and the stall deadline on an injected sleeper; then a stalled upload end to end.
#include "api/http/body_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/upload.hpp"
#include "core/store/content_store.hpp"
#include "core/store/memory/memory_store.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::http {
namespace {

using std::chrono::seconds;

std::string read_all(blob::BlobBody& body) {
  std::string out;
  while (auto chunk = body.next()) {
    if (!*chunk) return out + "<" + chunk->error() + ">";
    out.append((*chunk)->view());
  }
  return out;
}

// Runs `next()` on a thread of its own and moves the fake time a second at a time until
// it answers, as a client that has gone quiet would let it.
struct StalledRead {
  std::optional<blob::BodyChunk> answer;
  std::chrono::nanoseconds waited{};
};
// Moves the fake time a second at a time while `done` is false, so a reader's wait
// ends however late its thread starts waiting.
void let_time_pass(ManualSleeper& sleeper, const std::atomic<bool>& done) {
  for (int i = 0; i < 100'000 && !done; ++i) {
    sleeper.advance(seconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

StalledRead read_while_time_passes(blob::BlobBody& body, ManualSleeper& sleeper) {
  StalledRead out;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    const auto start = sleeper.now();
    out.answer = body.next();
    out.waited = sleeper.now() - start;
    done = true;
  });
  let_time_pass(sleeper, done);
  reader.join();
  return out;
}

TEST(ReceivedBody, PassesTheBytesAndEndsAsTheStreamDoes) {
  auto sleeper = std::make_shared<ManualSleeper>();
  auto finished = std::make_shared<BodyStream>();
  ASSERT_EQ(finished->try_push("ab"), BodyStream::Offer::Queued);
  ASSERT_EQ(finished->try_push("cd"), BodyStream::Offer::Queued);
  finished->finish();
  EXPECT_EQ(read_all(*received_body(finished, sleeper)), "abcd");

  auto failed = std::make_shared<BodyStream>();
  ASSERT_EQ(failed->try_push("ab"), BodyStream::Offer::Queued);
  failed->fail("connection reset");
  EXPECT_EQ(read_all(*received_body(failed, sleeper)), "ab<connection reset>");
  EXPECT_EQ(sleeper->now(), std::chrono::steady_clock::time_point{}) << "nothing waited";

  // A chunk that comes while the reader waits ends the wait.
  auto later = std::make_shared<BodyStream>();
  auto body = received_body(later, sleeper);
  std::thread producer([&] {
    (void)later->try_push("late");
    later->finish();
  });
  EXPECT_EQ(read_all(*body), "late");
  producer.join();
}

TEST(ReceivedBody, ABodyThatSendsNothingForThirtySecondsEndsWithAnError) {
  auto sleeper = std::make_shared<ManualSleeper>();
  auto stream = std::make_shared<BodyStream>();
  ASSERT_EQ(stream->try_push("abc"), BodyStream::Offer::Queued);
  auto body = received_body(stream, sleeper);
  ASSERT_TRUE(body->next());

  const StalledRead stalled = read_while_time_passes(*body, *sleeper);
  ASSERT_TRUE(stalled.answer);
  ASSERT_FALSE(*stalled.answer);
  EXPECT_EQ(stalled.answer->error(), "the request body stalled");
  EXPECT_GE(stalled.waited, seconds(30));
  EXPECT_TRUE(stream->cancelled()) << "the network side stops reading a body nobody waits for";
  EXPECT_FALSE(body->next());
}

TEST(ReceivedBody, AStalledUploadLeavesNeitherItsObjectNorItsPendingRecord) {
  auto sleeper = std::make_shared<ManualSleeper>();
  auto content = store::memory::make_content_store(std::make_shared<store::memory::MemoryStore>());
  blob::MemoryBlobStore blobs;
  const PendingObject pending{"orgs/o1/files/f1/v1", "o1", Timestamp{1'772'409'600, 0}};
  auto stream = std::make_shared<BodyStream>();
  ASSERT_EQ(stream->try_push("first half"), BodyStream::Offer::Queued);

  std::optional<Result<UploadReceipt>> answer;
  std::atomic<bool> done = false;
  std::thread upload([&] {
    answer = files_receive_upload(*content, blobs, pending, "a.txt", received_body(stream, sleeper), 20);
    done = true;
  });
  let_time_pass(*sleeper, done);
  upload.join();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error().code, "upload_incomplete");
  EXPECT_FALSE(blobs.get(pending.object_key, std::nullopt));
  EXPECT_TRUE(content->list_pending_objects_for_day(CivilDate{2026, 3, 2}).value().empty());
}

}  // namespace
}  // namespace rux::http
