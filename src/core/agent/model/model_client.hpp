// ModelClient: the model wire. One operation, `stream`, a streamed call of the Messages
// API: it answers once a response with a 2xx status has arrived, and the events are read
// afterwards, as the caller pulls them. `AnthropicClient` (anthropic_client.hpp) is the
// one implementation; the Local organisation puts it behind a slot that the owner's key
// and settings fill (model_slot.hpp).
//
// Blocking: both `stream` and `ModelEventStream::next` block the calling thread (a job
// worker running a turn). The stop token drops the call: `stream` answers at once and the
// HTTP request is abandoned.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/agent/model/model_error.hpp"
#include "core/agent/model/stream_event.hpp"

namespace rux {

// The providers a request may be routed through instead of Claude's endpoints; the
// index is the route's number.
enum class ForeignProvider : std::uint8_t { GeminiApi, VertexAi, OpenAiApi, OpenAiApiEu, AzureOpenAi, MistralApi, DeepSeekApi };

[[nodiscard]] std::string_view foreign_provider_name(ForeignProvider provider);

struct ModelRequest {
  boost::json::value body;         // the Messages body, sent with its keys in this order
  std::vector<std::string> betas;  // `anthropic-beta`, joined by "," when not empty
  std::optional<ForeignProvider> route;
};

using StreamItem = std::expected<ModelEvent, ModelError>;

class ModelEventStream {
 public:
  virtual ~ModelEventStream() = default;
  // Blocking. The next event or error item; nothing once the body has ended. An error
  // item (an `error` event, an unreadable event) does not end the stream, and neither does
  // `message_stop`: the caller decides when to stop.
  [[nodiscard]] virtual std::optional<StreamItem> next() = 0;
};

class ModelClient {
 public:
  virtual ~ModelClient() = default;
  // Blocking until the answer's status is known, through any retries.
  [[nodiscard]] virtual std::expected<std::unique_ptr<ModelEventStream>, ModelError> stream(
      const ModelRequest& request, std::stop_token stop) const = 0;
};

}  // namespace rux
