// Reading request header values the way every layer does: a value counts only when it is
// plain visible ASCII, and a bearer token is told by its exact "Bearer " prefix.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "api/http/headers.hpp"

namespace rux::http {

// `value` without spaces and tabs at either end.
[[nodiscard]] std::string_view trim_ows(std::string_view value) noexcept;

// True when every byte of `value` is visible ASCII (0x20 to 0x7E) or a tab.
[[nodiscard]] bool is_visible_ascii(std::string_view value) noexcept;

// The token of the first `authorization` header: its value must be visible ASCII and
// start with "Bearer " (case-sensitive, one space); the rest, trimmed, is the token.
// Nothing when any of that fails or the token is empty.
[[nodiscard]] std::optional<std::string_view> bearer_token(const Headers& headers);

// The organisation a request means: the first `rux-organisation` value, trimmed; none
// when absent, empty, or holding anything but visible ASCII and tabs.
[[nodiscard]] std::optional<std::string_view> organisation_header(const Headers& headers);

// The quality that `accept-encoding` (all its values) gives the content coding known by
// `names` (compared without case): the highest of its items; when none is listed, that
// of `*`; nothing when neither is. Items with an unreadable quality value are ignored.
[[nodiscard]] std::optional<double> accept_encoding_quality(const Headers& headers,
                                                            std::initializer_list<std::string_view> names);

}  // namespace rux::http
