// Input checks that handlers share, so that one fault in a request gets one code,
// reason and wording everywhere: free text fields, e-mail addresses, numbers, expiry
// instants and file counts.
//
// Every refusal is a 422 `validation_failed` AppError naming the field and a reason,
// except where stated. The texts are fixed: tests compare them verbatim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/time.hpp"

namespace rux {

// `text` trimmed of Unicode white space, or a refusal: reason `required` when nothing
// is left, `too_long` (details {"max": max_chars}) when it has more than `max_chars`
// characters, `control_characters` for any character below U+0020 or from U+007F to
// U+009F (line breaks and tabs included). `text` must be valid UTF-8.
[[nodiscard]] Result<std::string> validate_text(std::string_view field, std::string_view text, std::size_t max_chars);

struct ValidatedEmail {
  std::string address;        // as typed, trimmed
  std::string address_lower;  // the same in lower case (Unicode case mapping)
};

// A plausible e-mail address: at most 254 bytes, exactly one '@' that is not the first
// character, a '.' after it but not right after it, no white space, control character
// or '/'. Refused with field `email` and reason `invalid_email`, whatever the request
// field was called. `text` must be valid UTF-8.
[[nodiscard]] Result<ValidatedEmail> validate_email(std::string_view text);

// reason `too_long` "<field> must be at most <max> characters", details {"max"}.
[[nodiscard]] AppError field_too_long(std::string_view field, std::size_t max_chars);

// reason `out_of_range` "<field> must be between <min> and <max>", details {"min", "max"}.
[[nodiscard]] AppError field_out_of_range(std::string_view field, std::int64_t min, std::int64_t max);

// reason `too_many` "<field> must have at most <max> entries", details {"max"}.
[[nodiscard]] AppError field_too_many(std::string_view field, std::size_t max_entries);

// reason `required` "<field> must not be empty", no details.
[[nodiscard]] AppError field_required(std::string_view field);

// 429 `agent_rate_limited` "this agent reached its limit of <limit>; tell the person
// instead of asking", without field or reason.
[[nodiscard]] AppError agent_rate_limited_error(std::string_view limit);

// Absent or at least 0, returned unchanged; else reason `negative`.
[[nodiscard]] Result<std::optional<std::int64_t>> require_non_negative(std::string_view field,
                                                                       std::optional<std::int64_t> value);

// Absent, or later than `now`: cut to whole milliseconds; else field `expires_at`,
// reason `not_in_future`.
[[nodiscard]] Result<std::optional<Timestamp>> require_future_expiry(std::optional<Timestamp> expires_at,
                                                                     Timestamp now);

// Absent or blank: none; else validate_text as `description`, at most 500 characters.
[[nodiscard]] Result<std::optional<std::string>> optional_description(const std::optional<std::string>& text);

// What a bounded optional text asks for: absent leaves the field as it is, blank clears
// it, anything else sets the trimmed text (at most `max_chars`, else field_too_long).
struct BoundedText {
  bool given = false;
  std::optional<std::string> value;  // none with `given`: clear
  friend bool operator==(const BoundedText&, const BoundedText&) = default;
};
[[nodiscard]] Result<BoundedText> optional_bounded_text(const std::optional<std::string>& text,
                                                        std::string_view field, std::size_t max_chars);

// 1 to 20 files; else 422 `validation_failed` "files must list 1-20 files" (no field).
[[nodiscard]] Result<void> check_file_count(std::size_t count);

// The decimal digits of a number, or "" when absent.
[[nodiscard]] std::string optional_number_text(std::optional<std::uint64_t> value);

}  // namespace rux
