// An in-process ModelClient for tests of the model loop: each call takes the next
// scripted answer (a list of server-sent event data texts, or a ModelError) and records
// the request it was given. An event text that does not parse becomes a stream error
// item, as the wire client would yield it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/serialize.hpp>

#include "core/agent/model/model_client.hpp"

namespace rux::turn::testing {

using ScriptedCall = std::variant<std::vector<std::string>, ModelError>;

class FakeModelClient final : public ModelClient {
 public:
  void push(ScriptedCall call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  [[nodiscard]] std::vector<ModelRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  std::expected<std::unique_ptr<ModelEventStream>, ModelError> stream(const ModelRequest& request,
                                                                      std::stop_token) const override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (calls_.empty()) return std::unexpected(ModelError::network("no scripted answer"));
    ScriptedCall call = std::move(calls_.front());
    calls_.pop_front();
    if (auto* error = std::get_if<ModelError>(&call)) return std::unexpected(std::move(*error));
    return std::make_unique<Stream>(std::get<std::vector<std::string>>(std::move(call)));
  }

 private:
  class Stream final : public ModelEventStream {
   public:
    explicit Stream(std::vector<std::string> events) : events_(events.begin(), events.end()) {}
    std::optional<StreamItem> next() override {
      if (events_.empty()) return std::nullopt;
      std::string data = std::move(events_.front());
      events_.pop_front();
      auto event = parse_model_event(data);
      if (!event) return StreamItem(std::unexpected(ModelError::stream("unparseable event: " + event.error())));
      if (const auto* error = std::get_if<stream::Error>(&event->event)) {
        if (error->error.type == "overloaded_error") return StreamItem(std::unexpected(ModelError::overloaded()));
        return StreamItem(std::unexpected(ModelError::stream(error->error.type + ": " + error->error.message)));
      }
      return StreamItem(std::move(*event));
    }

   private:
    std::deque<std::string> events_;
  };

  mutable std::mutex mu_;
  mutable std::deque<ScriptedCall> calls_;
  mutable std::vector<ModelRequest> requests_;
};

}  // namespace rux::turn::testing
