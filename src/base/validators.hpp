// Input checks that handlers share, so that one fault in a request gets one code,
// reason and wording everywhere: free text fields and e-mail addresses.
//
// Every refusal is a 422 `validation_failed` AppError naming the field and a reason,
// except where stated. The texts are fixed: tests compare them verbatim.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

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

}  // namespace rux
