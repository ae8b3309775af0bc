#include "api/http/body_stream.hpp"

#include <utility>

namespace rux::http {

void BodyStream::wake_locked(std::unique_lock<std::mutex>& lock) {
  if (!wake_) return;
  auto wake = std::move(wake_);
  wake_ = nullptr;
  lock.unlock();
  wake();
}

bool BodyStream::push(std::string chunk, std::stop_token stop) {
  std::unique_lock lock(mu_);
  space_.wait(lock, stop, [&] { return cancelled_ || chunks_.size() < max_chunks_; });
  if (cancelled_ || stop.stop_requested() || finished_ || failure_) return false;
  chunks_.push_back(std::move(chunk));
  wake_locked(lock);
  return true;
}

BodyStream::Offer BodyStream::try_push(std::string chunk) {
  std::unique_lock lock(mu_);
  if (cancelled_ || finished_ || failure_) return Offer::Closed;
  if (chunks_.size() >= max_chunks_) return Offer::Full;
  chunks_.push_back(std::move(chunk));
  wake_locked(lock);
  return Offer::Queued;
}

void BodyStream::finish() {
  std::unique_lock lock(mu_);
  if (finished_ || failure_) return;
  finished_ = true;
  wake_locked(lock);
}

void BodyStream::fail(std::string reason) {
  std::unique_lock lock(mu_);
  if (finished_ || failure_) return;
  failure_ = std::move(reason);
  wake_locked(lock);
}

bool BodyStream::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool BodyStream::ended() const {
  std::lock_guard lock(mu_);
  return finished_ || failure_.has_value();
}

BodyStream::Pulled BodyStream::pull() {
  std::unique_lock lock(mu_);
  if (!chunks_.empty()) {
    Pulled p{State::Chunk, std::move(chunks_.front())};
    chunks_.pop_front();
    auto more = std::exchange(more_, nullptr);
    lock.unlock();
    space_.notify_one();
    if (more) more();
    return p;
  }
  if (failure_) return Pulled{State::Failed, *failure_};
  if (finished_) return Pulled{State::Finished, {}};
  return Pulled{State::Empty, {}};
}

void BodyStream::on_space(std::function<void()> more) {
  std::unique_lock lock(mu_);
  if (cancelled_) return;
  if (chunks_.size() < max_chunks_) {
    lock.unlock();
    more();
    return;
  }
  more_ = std::move(more);
}

void BodyStream::on_ready(std::function<void()> wake) {
  std::unique_lock lock(mu_);
  if (!chunks_.empty() || finished_ || failure_) {
    lock.unlock();
    wake();
    return;
  }
  wake_ = std::move(wake);
}

void BodyStream::cancel() {
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    chunks_.clear();
    wake_ = nullptr;
    more_ = nullptr;
  }
  space_.notify_all();
}

namespace {

class ReceivedBody final : public blob::BlobBody {
 public:
  ReceivedBody(std::shared_ptr<BodyStream> stream, std::shared_ptr<const Sleeper> sleeper,
               std::chrono::nanoseconds stall)
      : stream_(std::move(stream)), sleeper_(std::move(sleeper)), stall_(stall), wake_(std::make_shared<Wake>()) {}
  ~ReceivedBody() override {
    if (!ended_) stream_->cancel();  // a reader that stops early needs no more bytes
  }

  std::optional<blob::BodyChunk> next() override {
    if (ended_) return std::nullopt;
    const auto deadline = sleeper_->now() + stall_;
    for (;;) {
      auto pulled = stream_->pull();
      switch (pulled.state) {
        case BodyStream::State::Chunk:
          return blob::BodyChunk(blob::SharedBytes(std::move(pulled.chunk)));
        case BodyStream::State::Finished:
          ended_ = true;
          return std::nullopt;
        case BodyStream::State::Failed:
          ended_ = true;
          return blob::BodyChunk(std::unexpected(std::move(pulled.chunk)));
        case BodyStream::State::Empty:
          break;
      }
      {
        std::lock_guard lock(wake_->mu);
        wake_->ready = false;
      }
      // The wake may run on the network thread after this body is gone: it holds only
      // the shared flag.
      stream_->on_ready([wake = wake_] {
        std::lock_guard lock(wake->mu);
        wake->ready = true;
        wake->cv.notify_all();
      });
      std::unique_lock lock(wake_->mu);
      if (!sleeper_->wait_until(lock, wake_->cv, deadline, [&] { return wake_->ready; })) {
        lock.unlock();
        ended_ = true;
        stream_->cancel();
        return blob::BodyChunk(std::unexpected(std::string("the request body stalled")));
      }
    }
  }

 private:
  struct Wake {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
  };
  std::shared_ptr<BodyStream> stream_;
  std::shared_ptr<const Sleeper> sleeper_;
  std::chrono::nanoseconds stall_;
  std::shared_ptr<Wake> wake_;
  bool ended_ = false;
};

}  // namespace

blob::BlobBodyPtr received_body(std::shared_ptr<BodyStream> stream, std::shared_ptr<const Sleeper> sleeper,
                                std::chrono::nanoseconds stall) {
  return std::make_unique<ReceivedBody>(std::move(stream), std::move(sleeper), stall);
}

}  // namespace rux::http
