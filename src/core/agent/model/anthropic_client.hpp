// AnthropicClient: the model client over the provider's Messages API, always streamed.
//
// One call: refuse a request routed to another provider; POST base URL + "/v1/messages"
// with the key and the API version; retry a connection failure, a time-out or a
// retryable status (408, 429, 5xx) at most twice, waiting what `retry-after` asks (at
// most 30 s) or 1 s and then 2 s; classify a failed answer into a ModelError; and read a
// successful body as server-sent events, one StreamEvent per event, pulled by the caller.
//
// The owner's key goes only to an https address or to http on this machine (localhost,
// 127.0.0.1), and only when it is printable ASCII without spaces; it never appears in an
// error, an event or a log. Error bodies are read up to 64 KiB.
//
// Transport: libcurl, one easy handle per attempt driven by its own multi handle on the
// calling thread, so a stop request wakes the wait at once. Connect limit 10 s, at most
// 300 s between received bytes, no limit on the whole call, redirects not followed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/agent/model/model_client.hpp"

namespace rux {

class Sleeper;

struct AnthropicClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds read_timeout{300'000};  // between received bytes
  // The retry waits; tests pass a sleeper that only counts them.
  std::shared_ptr<const Sleeper> sleeper;
};

inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{64} << 10;

class AnthropicClient final : public ModelClient {
 public:
  AnthropicClient(std::string api_key, std::string_view base_url, AnthropicClientOptions options = {});
  ~AnthropicClient() override;

  [[nodiscard]] std::expected<std::unique_ptr<ModelEventStream>, ModelError> stream(
      const ModelRequest& request, std::stop_token stop) const override;

  // The accepted base URL without trailing "/", or nothing when it was refused (every
  // call then fails without sending anything).
  [[nodiscard]] const std::optional<std::string>& base_url() const { return base_url_; }

 private:
  std::string api_key_;
  std::optional<std::string> base_url_;
  AnthropicClientOptions options_;
};

}  // namespace rux
