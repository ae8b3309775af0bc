// The release gate's cache: its last answer and the monotonic instant it was taken,
// one per application state, shared by every request and worker. The lock is held
// only to copy or write the two fields, never across a store read.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace rux {

class ReleaseGateCache {
 public:
  struct Entry {
    std::chrono::steady_clock::time_point at;
    bool open = false;
  };
  [[nodiscard]] std::optional<Entry> read() const {
    std::lock_guard lock(mu_);
    return entry_;
  }
  void write(Entry entry) {
    std::lock_guard lock(mu_);
    entry_ = entry;
  }

 private:
  mutable std::mutex mu_;
  std::optional<Entry> entry_;
};

}  // namespace rux
