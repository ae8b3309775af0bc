// Erasing a person from one stored text: the conversations they took part in keep their
// messages, but every trace of the person is replaced by a pseudonym.
//
//   their mention links      -> "[@Former member](rux-user:<pseudonym>)"
//   their user id anywhere   -> the pseudonym id
//   their author block       -> its "name: " line(s) read "name: Former member"; only
//                               inside a `<rux_author>` block that now names the
//                               pseudonym, so a line of the message's own text that
//                               happens to begin with "name: " is left alone
//   their roster line        -> "- participant: user:<pseudonym>, name: Former member"
#pragma once

#include <string>
#include <string_view>

namespace rux::erasure {

inline constexpr std::string_view kFormerMemberName = "Former member";

[[nodiscard]] std::string erase_person_in_text(std::string_view text, std::string_view user_id,
                                               std::string_view pseudonym_id);

}  // namespace rux::erasure
