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

}  // namespace rux::http
