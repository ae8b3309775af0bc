// BodyStream: the body of an answer that is produced while it is sent (server-sent
// events, downloads, bridge chunks).
//
// A bounded queue of chunks between producers (a handler, a job, a relay) and one
// consumer (the network listener or the desktop bridge). The consumer never blocks: it
// takes what is there and asks to be called back when more comes, so no thread is held
// per open stream. A producer blocks when the queue is full, until the consumer catches
// up, the consumer goes away, or its stop token fires.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/sleeper.hpp"
#include "core/blob/blob_store.hpp"

namespace rux::http {

class BodyStream {
 public:
  explicit BodyStream(std::size_t max_chunks = 64) : max_chunks_(max_chunks) {}

  // --- producer side
  // Queues a chunk. False when the consumer is gone or `stop` fired: stop producing.
  bool push(std::string chunk, std::stop_token stop = {});
  // Never blocks: queues the chunk when there is room. A producer that must not wait
  // (a live stream fed from a publisher's thread) ends the body when it finds it Full.
  enum class Offer { Queued, Full, Closed };
  Offer try_push(std::string chunk);
  // The body is complete.
  void finish();
  // The body ends with a failure; the consumer aborts the answer.
  void fail(std::string reason);
  // True once the consumer has gone away.
  [[nodiscard]] bool cancelled() const;
  // True once the producer has ended the body (finished or failed), whether or not the
  // consumer has pulled what it holds.
  [[nodiscard]] bool ended() const;
  // Calls `more` once, on the consumer's thread (or at once), when try_push would no
  // longer answer Full: a producer that must not block (a download read from storage)
  // resumes from it. `more` must be quick: one step of producing.
  void on_space(std::function<void()> more);

  // --- consumer side
  enum class State { Chunk, Empty, Finished, Failed };
  struct Pulled {
    State state;
    std::string chunk;  // the chunk for State::Chunk, the reason for State::Failed
  };
  // Takes the next chunk, or tells why there is none.
  [[nodiscard]] Pulled pull();
  // Calls `wake` once, on the producer's thread (or at once), when pull() would no
  // longer answer Empty. `wake` must be quick: it should only schedule the next pull.
  void on_ready(std::function<void()> wake);
  // The consumer is gone: producers stop and queued chunks are dropped.
  void cancel();

 private:
  void wake_locked(std::unique_lock<std::mutex>& lock);

  const std::size_t max_chunks_;
  mutable std::mutex mu_;
  std::condition_variable_any space_;
  std::deque<std::string> chunks_;
  bool finished_ = false;
  std::optional<std::string> failure_;
  bool cancelled_ = false;
  std::function<void()> wake_;
  std::function<void()> more_;
};

// How long a request body may send nothing before its reader gives up on it.
inline constexpr std::chrono::seconds kRequestBodyStall{30};

// A request body as a handler reads it, pulled from the stream the network side fills:
// each read waits for the next chunk on `sleeper`'s time, and a body that sends
// nothing for `stall` ends with an error (the stream is cancelled, so the network side
// stops reading it). A failed stream ends the body with its reason.
[[nodiscard]] blob::BlobBodyPtr received_body(std::shared_ptr<BodyStream> stream,
                                              std::shared_ptr<const Sleeper> sleeper,
                                              std::chrono::nanoseconds stall = kRequestBodyStall);

}  // namespace rux::http
