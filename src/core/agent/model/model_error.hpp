// ModelError: how a model call fails, with the text each kind displays and the API error
// code a turn answers for it (`map_provider_error`). The provider's own words (the
// message of a rejected request, a billing refusal, an unknown model, an upstream
// failure, an error event) may quote what the model was given, so every constructor that
// takes them passes them through `redact_for_telemetry` once, here: no provider text
// leaves the model wire unredacted.
//
// Also here: reading a failed answer (`classify_anthropic_error`, `describe_failed_call`)
// and the `retry-after` header, which the client needs and tests check on their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

struct ModelError {
  enum class Kind : std::uint8_t {
    RateLimited,
    Overloaded,
    RequestRejected,
    ConversationTooLong,
    AuthFailed,
    BillingLimit,
    ModelUnavailable,
    Upstream,
    Network,
    Stream,
    Unsupported,
    Detailed,
  };
  Kind kind = Kind::Network;
  std::string message;                      // what the kind carries (redacted where it is the provider's)
  std::uint16_t status = 0;                 // Upstream only
  std::shared_ptr<const ModelError> inner;  // Detailed only

  static ModelError rate_limited() { return of(Kind::RateLimited); }
  static ModelError overloaded() { return of(Kind::Overloaded); }
  static ModelError conversation_too_long() { return of(Kind::ConversationTooLong); }
  static ModelError auth_failed() { return of(Kind::AuthFailed); }
  // The provider's text, redacted.
  static ModelError request_rejected(std::string_view provider_text);
  static ModelError billing_limit(std::string_view provider_text);
  static ModelError model_unavailable(std::string_view provider_text);
  static ModelError upstream(std::string_view provider_text, std::uint16_t status);
  // Our own descriptions (the HTTP client's, the reader's), taken as they are.
  static ModelError network(std::string message) { return of(Kind::Network, std::move(message)); }
  static ModelError stream(std::string message) { return of(Kind::Stream, std::move(message)); }
  static ModelError unsupported(std::string message) { return of(Kind::Unsupported, std::move(message)); }
  static ModelError detailed(std::string message, ModelError inner);

  // The displayed text: "rate limited by the model provider", "stream error: ...", ...
  [[nodiscard]] std::string text() const;

  friend bool operator==(const ModelError& a, const ModelError& b);

 private:
  static ModelError of(Kind kind, std::string message = {}) {
    ModelError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
  }
};

// The API error code of a failure; `Detailed` answers its inner error's code.
[[nodiscard]] std::string_view map_provider_error(const ModelError& error);

// The billing test: the type is exactly "billing_error", or the lower-cased message
// speaks of a credit balance, a usage limit or a spend limit.
[[nodiscard]] bool is_billing_error(std::string_view type, std::string_view message);

// The failure of an answer with a status outside 2xx, from its body text.
[[nodiscard]] ModelError classify_anthropic_error(std::uint16_t status, std::string_view body);

// "<provider> answered <status>[ <code>][: <redacted detail>]", the message of a
// `Detailed` failure. `amzn_error_type` is the x-amzn-errortype header, when sent.
[[nodiscard]] std::string describe_failed_call(std::string_view provider, std::uint16_t status, std::string_view body,
                                               std::optional<std::string_view> amzn_error_type);

// A text trimmed of white space when it is 1 to 128 characters of ASCII letters, digits,
// "-", ".", ":" and "_"; nothing otherwise.
[[nodiscard]] std::optional<std::string_view> safe_token(std::string_view text);

// The wait a `retry-after` value asks for: decimal seconds, at most 30; nothing for a
// date, junk, a negative or a non-finite number.
[[nodiscard]] std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value);

inline constexpr std::chrono::seconds kMaxRetryAfter{30};

}  // namespace rux
