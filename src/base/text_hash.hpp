// Small pure helpers that conversation, turn and file code share: escaping text for
// HTML-like blocks, SHA-256 in its stored text form, ids derived from text, and a few
// fixed tests of codes and content types. None of them keeps state or fails.
//
// Derived ids exist so that every process, retry and restart arrives at the same id
// without storing a lookup: the same text always gives the same UUID.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

// "&" first, then the double quote, "<" and ">", so entities made earlier are not escaped
// again; the apostrophe stays.
[[nodiscard]] std::string escape_html(std::string_view text);

// SHA-256 of the bytes, 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The UUID text of SHA-256(text): its first 16 bytes with the version-4 nibble and the
// RFC 4122 variant bits set.
[[nodiscard]] std::string uuid_from_text(std::string_view text);

// A posted message's id from the conversation's id and the client's message id: the
// first 16 bytes of SHA-256(first, line feed, second), version 8, RFC 4122 variant.
[[nodiscard]] std::string client_message_uuid(std::string_view first, std::string_view second);

// Appends the ASCII letters, digits, "_" and "-" of `text` to `out` until `budget`
// characters were appended; other characters are skipped and cost nothing.
void push_identifier_chars(std::string& out, std::string_view text, std::size_t budget);

// The model error codes that mean the provider failed the call.
[[nodiscard]] bool is_provider_failure_code(std::string_view code);

// The content types whose text can be extracted (exact, case-sensitive).
[[nodiscard]] bool is_text_extractable_type(std::string_view content_type);

// The content types whose bytes are text as they stand: any "text/…", and the types
// text file extensions are stored with (JSON, notebooks, XML, SVG, SQL, YAML).
[[nodiscard]] bool is_text_content_type(std::string_view content_type);

// The first record whose `id` equals `id`; the list is consumed.
template <class Record>
[[nodiscard]] std::optional<Record> find_record_by_id(std::vector<Record> records, std::string_view id) {
  for (auto& r : records)
    if (r.id == id) return std::move(r);
  return std::nullopt;
}

}  // namespace rux
