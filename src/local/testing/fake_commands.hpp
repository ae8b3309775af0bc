// Test doubles for the command seam: a reply and a channel that record what they get
// and let a test wait for it without sleeping.
#pragma once

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "local/commands.hpp"

namespace rux::local::testing {

class RecordingReply final : public CommandReply {
 public:
  struct Outcome {
    bool ok = false;
    std::string text;  // the JSON answer, or the rejection
  };
  void resolve(std::string json) override { settle({true, std::move(json)}); }
  void reject(std::string text) override { settle({false, std::move(text)}); }
  // Waits for the call to settle.
  Outcome wait() { return future_.get(); }

 private:
  void settle(Outcome o) {
    std::lock_guard lock(mu_);
    if (++settled_ == 1) promise_.set_value(std::move(o));
  }
  std::mutex mu_;
  int settled_ = 0;
  std::promise<Outcome> promise_;
  std::future<Outcome> future_ = promise_.get_future();
};

class RecordingChannel final : public Channel {
 public:
  struct Message {
    bool json = true;
    std::string data;
  };
  bool send_json(std::string json) override { return push({true, std::move(json)}); }
  bool send_bytes(std::string bytes) override { return push({false, std::move(bytes)}); }
  // Waits until `count` messages have arrived and answers all of them.
  std::vector<Message> wait_for(std::size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<Message> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  bool push(Message m) {
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(m));
    cv_.notify_all();
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

}  // namespace rux::local::testing
