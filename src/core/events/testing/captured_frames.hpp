// A frame sink for tests of live streams: keeps every frame a stream wrote, and
// "<finished>" when it ended, for a test to read as they come. Tests only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "core/events/frame_sink.hpp"

namespace rux::testing {

class CapturedFrames final : public FrameSink {
 public:
  Offer offer(std::string frame) override {
    std::lock_guard lock(mu_);
    frames_.push_back(std::move(frame));
    cv_.notify_all();
    return Offer::Queued;
  }
  void finish() override {
    std::lock_guard lock(mu_);
    frames_.emplace_back("<finished>");
    cv_.notify_all();
  }
  // The next frame, waiting at most 5 s for it ("<nothing>" when none came).
  std::string next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !frames_.empty(); })) return "<nothing>";
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }
  // Nothing written within a short real wait.
  bool quiet() {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !frames_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> frames_;
};

}  // namespace rux::testing
