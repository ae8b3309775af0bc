#include "base/validators.hpp"

#include <boost/json/value.hpp>

#include "base/unicode_text.hpp"

namespace rux {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Result<std::string> validate_text(std::string_view field, std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty())
    return std::unexpected(AppError::validation(field, "required", std::string(field) + " must not be empty"));
  if (count_scalars(trimmed) > max_chars) return std::unexpected(field_too_long(field, max_chars));
  for (std::size_t i = 0; i < trimmed.size();) {
    if (is_control(next_scalar(trimmed, i)))
      return std::unexpected(AppError::validation(field, "control_characters",
                                                  std::string(field) + " must not contain control characters"));
  }
  return std::string(trimmed);
}

Result<ValidatedEmail> validate_email(std::string_view text) {
  const std::string_view address = trim_white_space(text);
  auto refuse = [] {
    return std::unexpected(AppError::validation("email", "invalid_email", "email is not a valid address"));
  };
  if (address.size() > 254) return refuse();
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0) return refuse();
  const std::string_view domain = address.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return refuse();
  if (domain.find('@') != std::string_view::npos) return refuse();
  for (std::size_t i = 0; i < address.size();) {
    const char32_t c = next_scalar(address, i);
    if (c == '/' || is_control(c) || is_unicode_white_space(c)) return refuse();
  }
  return ValidatedEmail{std::string(address), to_lower_full(address)};
}

AppError field_too_long(std::string_view field, std::size_t max_chars) {
  boost::json::object details;
  details["max"] = max_chars;
  return AppError::validation(field, "too_long",
                              std::string(field) + " must be at most " + std::to_string(max_chars) + " characters")
      .with_details(std::move(details));
}

AppError field_out_of_range(std::string_view field, std::int64_t min, std::int64_t max) {
  boost::json::object details;
  details["min"] = min;
  details["max"] = max;
  return AppError::validation(field, "out_of_range",
                              std::string(field) + " must be between " + std::to_string(min) + " and " +
                                  std::to_string(max))
      .with_details(std::move(details));
}

AppError field_too_many(std::string_view field, std::size_t max_entries) {
  boost::json::object details;
  details["max"] = max_entries;
  return AppError::validation(field, "too_many",
                              std::string(field) + " must have at most " + std::to_string(max_entries) + " entries")
      .with_details(std::move(details));
}

AppError field_required(std::string_view field) {
  return AppError::validation(field, "required", std::string(field) + " must not be empty");
}

AppError agent_rate_limited_error(std::string_view limit) {
  return AppError::make(429, "agent_rate_limited",
                        "this agent reached its limit of " + std::string(limit) + "; tell the person instead of asking");
}

Result<std::optional<std::int64_t>> require_non_negative(std::string_view field, std::optional<std::int64_t> value) {
  if (value && *value < 0) {
    return std::unexpected(AppError::validation(field, "negative", std::string(field) + " must not be negative"));
  }
  return value;
}

Result<std::optional<Timestamp>> require_future_expiry(std::optional<Timestamp> expires_at, Timestamp now) {
  if (!expires_at) return expires_at;
  if (!(now < *expires_at)) {
    return std::unexpected(AppError::validation("expires_at", "not_in_future", "expires_at must be in the future"));
  }
  return expires_at->truncated_to_millis();
}

Result<std::optional<std::string>> optional_description(const std::optional<std::string>& text) {
  if (!text || trim_white_space(*text).empty()) return std::optional<std::string>();
  auto checked = validate_text("description", *text, 500);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::optional<std::string>(std::move(*checked));
}

Result<BoundedText> optional_bounded_text(const std::optional<std::string>& text, std::string_view field,
                                          std::size_t max_chars) {
  if (!text) return BoundedText{};
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return BoundedText{.given = true, .value = std::nullopt};
  if (count_scalars(trimmed) > max_chars) return std::unexpected(field_too_long(field, max_chars));
  return BoundedText{.given = true, .value = std::string(trimmed)};
}

Result<void> check_file_count(std::size_t count) {
  constexpr std::size_t kMaxFiles = 20;
  if (count < 1 || count > kMaxFiles) {
    return std::unexpected(
        AppError::make(422, "validation_failed", "files must list 1-" + std::to_string(kMaxFiles) + " files"));
  }
  return {};
}

std::string optional_number_text(std::optional<std::uint64_t> value) {
  return value ? std::to_string(*value) : std::string();
}

}  // namespace rux
