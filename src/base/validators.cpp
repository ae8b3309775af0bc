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
  if (count_scalars(trimmed) > max_chars) {
    boost::json::object details;
    details["max"] = max_chars;
    return std::unexpected(
        AppError::validation(field, "too_long",
                             std::string(field) + " must be at most " + std::to_string(max_chars) + " characters")
            .with_details(std::move(details)));
  }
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

}  // namespace rux
