// Page cursors: the opaque `next_cursor` of a list answer, sent back as `cursor` for the
// next page. A list wraps its own resume text in the envelope {"k": text}, written as
// compact JSON and then base64url without padding, so the cursor survives URLs and
// query strings unchanged. The cursor is not signed: one built by the caller only moves
// the place where the list resumes.
#pragma once

#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

// The cursor of a list's resume text. Never fails.
[[nodiscard]] std::string encode_cursor(std::string_view resume);

// The resume text of a cursor: the `k` member of an object (other members skipped, a
// second `k` refused) or the single string of a one-element array. Padding, a last
// character with leftover bits, a non-URL-safe character or any other shape is 422
// `validation_failed` "invalid cursor" without a field.
[[nodiscard]] Result<std::string> decode_cursor(std::string_view cursor);

}  // namespace rux
