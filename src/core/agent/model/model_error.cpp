#include "core/agent/model/model_error.hpp"

#include <charconv>
#include <cmath>

#include <boost/json/parse.hpp>

#include "base/json_writer.hpp"
#include "base/unicode_text.hpp"
#include "core/agent/model/redact.hpp"

namespace rux {
namespace {

using Kind = ModelError::Kind;

bool is_visible_or_tab(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// The first `count` characters of a text (code points, not bytes).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += utf8_char_length(static_cast<unsigned char>(text[at]));
  return text.substr(0, std::min(at, text.size()));
}

const boost::json::string* text_at(const boost::json::value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto* found = v->as_object().if_contains(key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

const boost::json::value* member(const boost::json::value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  return v->as_object().if_contains(key);
}

// A candidate code: a text, or a number written in decimal.
std::optional<std::string> code_candidate(const boost::json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  if (v->is_double()) {
    std::string out;
    append_json_double(out, v->as_double());
    return out;
  }
  return std::nullopt;
}

std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return std::nullopt;
  return v;
}

}  // namespace

ModelError ModelError::request_rejected(std::string_view provider_text) {
  return of(Kind::RequestRejected, redact_for_telemetry(provider_text));
}
ModelError ModelError::billing_limit(std::string_view provider_text) {
  return of(Kind::BillingLimit, redact_for_telemetry(provider_text));
}
ModelError ModelError::model_unavailable(std::string_view provider_text) {
  return of(Kind::ModelUnavailable, redact_for_telemetry(provider_text));
}
ModelError ModelError::upstream(std::string_view provider_text, std::uint16_t status) {
  ModelError e = of(Kind::Upstream, redact_for_telemetry(provider_text));
  e.status = status;
  return e;
}
ModelError ModelError::detailed(std::string message, ModelError inner) {
  ModelError e = of(Kind::Detailed, std::move(message));
  e.inner = std::make_shared<const ModelError>(std::move(inner));
  return e;
}

std::string ModelError::text() const {
  switch (kind) {
    case Kind::RateLimited: return "rate limited by the model provider";
    case Kind::Overloaded: return "the model provider is overloaded";
    case Kind::RequestRejected: return "invalid request to the model provider: " + message;
    case Kind::ConversationTooLong: return "the conversation no longer fits the model's context window";
    case Kind::AuthFailed: return "model provider authentication failed";
    case Kind::BillingLimit: return "the model provider's spend or credit limit was reached: " + message;
    case Kind::ModelUnavailable: return "the model isn't available from its provider: " + message;
    case Kind::Upstream: return "model provider error " + std::to_string(status) + ": " + message;
    case Kind::Network: return "network error talking to the model provider: " + message;
    case Kind::Stream: return "stream error: " + message;
    case Kind::Unsupported:
    case Kind::Detailed: return message;
  }
  return message;
}

bool operator==(const ModelError& a, const ModelError& b) {
  if (a.kind != b.kind || a.message != b.message || a.status != b.status) return false;
  if ((a.inner == nullptr) != (b.inner == nullptr)) return false;
  return a.inner == nullptr || *a.inner == *b.inner;
}

std::string_view map_provider_error(const ModelError& error) {
  switch (error.kind) {
    case Kind::RateLimited: return "rate_limited";
    case Kind::Overloaded: return "overloaded";
    case Kind::RequestRejected: return "provider_request_rejected";
    case Kind::ConversationTooLong: return "conversation_too_long";
    case Kind::AuthFailed: return "provider_auth_failed";
    case Kind::BillingLimit: return "provider_billing_limit";
    case Kind::ModelUnavailable: return "model_unavailable";
    case Kind::Network: return "provider_unreachable";
    case Kind::Unsupported: return "agent_unavailable";
    case Kind::Detailed: return error.inner != nullptr ? map_provider_error(*error.inner) : "upstream_error";
    case Kind::Upstream:
    case Kind::Stream: return "upstream_error";
  }
  return "upstream_error";
}

bool is_billing_error(std::string_view type, std::string_view message) {
  if (type == "billing_error") return true;
  const std::string lower = to_lower_full(message);
  return lower.find("credit balance") != std::string::npos || lower.find("usage limit") != std::string::npos ||
         lower.find("spend limit") != std::string::npos;
}

ModelError classify_anthropic_error(std::uint16_t status, std::string_view body) {
  const std::optional<boost::json::value> json = parse_json(body);
  const boost::json::value* error = json ? member(&*json, "error") : nullptr;
  const boost::json::string* type_text = text_at(error, "type");
  const boost::json::string* message_text = text_at(error, "message");
  const std::string_view type = type_text != nullptr ? std::string_view(*type_text) : std::string_view();
  const std::string_view message =
      message_text != nullptr ? std::string_view(*message_text) : first_chars(body, 500);
  switch (status) {
    case 400:
      if (is_billing_error(type, message)) return ModelError::billing_limit(message);
      if (message.starts_with("prompt is too long")) return ModelError::conversation_too_long();
      return ModelError::request_rejected(message);
    case 401: return ModelError::auth_failed();
    case 402: return ModelError::billing_limit(message);
    case 403: return is_billing_error(type, message) ? ModelError::billing_limit(message) : ModelError::auth_failed();
    case 404:
      if (to_lower_full(message).find("model") != std::string::npos) return ModelError::model_unavailable(message);
      return ModelError::request_rejected(message);
    case 413: return ModelError::conversation_too_long();
    case 422: return ModelError::request_rejected(message);
    case 429: return is_billing_error(type, message) ? ModelError::billing_limit(message) : ModelError::rate_limited();
    case 529: return ModelError::overloaded();
    default: return ModelError::upstream(message, status);
  }
}

std::optional<std::string_view> safe_token(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.empty() || count_scalars(t) > 128) return std::nullopt;
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return std::nullopt;
  }
  return t;
}

std::string describe_failed_call(std::string_view provider, std::uint16_t status, std::string_view body,
                                 std::optional<std::string_view> amzn_error_type) {
  std::string out(provider);
  out += " answered ";
  out += std::to_string(status);
  const std::optional<boost::json::value> json = parse_json(body);
  const boost::json::value* root = json ? &*json : nullptr;
  const boost::json::value* error = member(root, "error");

  std::optional<std::string> code;
  for (const boost::json::value* candidate :
       {member(error, "type"), member(error, "status"), member(root, "type"), member(root, "code")}) {
    if (const auto text = code_candidate(candidate)) {
      if (const auto token = safe_token(*text)) {
        code = std::string(*token);
        break;
      }
    }
  }
  if (!code && amzn_error_type && is_visible_or_tab(*amzn_error_type)) {
    std::string_view header = *amzn_error_type;
    header = header.substr(0, header.find(':'));
    if (const auto token = safe_token(header)) code = std::string(*token);
  }
  if (code) {
    out += ' ';
    out += *code;
  }

  std::optional<std::string> detail;
  if (root == nullptr) {
    if (!body.empty()) detail = std::string(body);
  } else {
    const boost::json::value* first_element =
        root->is_array() && !root->as_array().empty() ? &root->as_array().front() : nullptr;
    for (const boost::json::string* text : {text_at(error, "message"), text_at(root, "message"),
                                            text_at(root, "detail"), text_at(member(first_element, "error"), "message")}) {
      if (text != nullptr) {
        detail = std::string(*text);
        break;
      }
    }
    const boost::json::value* list = member(root, "detail");
    if (!detail && list != nullptr && list->is_array()) {
      std::string joined;
      bool any = false;
      for (const boost::json::value& item : list->as_array()) {
        if (const boost::json::string* msg = text_at(&item, "msg")) {
          if (any) joined += "; ";
          joined += *msg;
          any = true;
        }
      }
      if (any) detail = std::move(joined);
    }
  }
  if (detail) {
    out += ": ";
    out += redact_for_telemetry(*detail);
  }
  return out;
}

std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value) {
  if (!is_visible_or_tab(value)) return std::nullopt;
  std::string_view t = value;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  const bool plus = t.starts_with('+');
  if (plus) t.remove_prefix(1);
  if (t.empty() || (plus && (t.front() == '+' || t.front() == '-'))) return std::nullopt;
  double seconds = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  if (seconds > static_cast<double>(kMaxRetryAfter.count())) return kMaxRetryAfter;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace rux
