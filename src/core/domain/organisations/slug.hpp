// Organisation slugs: the unique short name of an organisation, set when it is created
// and never changed. After trimming white space and lower-casing, a slug is 3 to 40
// bytes of `a`-`z`, `0`-`9` and `-`, neither starting nor ending with `-`. Fifty
// reserved words (www, api, login, ...) are refused by the self-serve sign-up and the
// public slug check; a platform admin creating an organisation may use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

enum class SlugProblem : std::uint8_t { Taken, Reserved, Invalid };

// 409 `slug_taken`, 422 `slug_reserved` or 422 `invalid_slug`, none with a field.
[[nodiscard]] AppError slug_error(SlugProblem problem);

// The wanted slug trimmed of white space and lower-cased (the form that is checked and
// stored).
[[nodiscard]] std::string normalise_slug(std::string_view wanted);

// Whether a normalised slug has the slug syntax.
[[nodiscard]] bool slug_syntax_ok(std::string_view slug) noexcept;

// Whether a normalised slug is one of the reserved words.
[[nodiscard]] bool is_reserved_slug(std::string_view slug) noexcept;

}  // namespace rux
