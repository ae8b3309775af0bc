// Input checks that handlers share, so that one fault in a request gets one code,
// reason and wording everywhere: free text fields, e-mail addresses and the run rules
// of sandbox environments, plus the refusal of adding people where the identity back
// end cannot.
//
// Every refusal is a 422 `validation_failed` AppError naming the field and a reason,
// except where stated. The texts are fixed: tests compare them verbatim.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// How a sandbox environment runs a file: a file-name pattern and the command, in which
// `{file}` stands for the file and `{args}` for the run's arguments.
struct RunRule {
  std::string match;
  std::vector<std::string> command;

  RunRule(std::string_view match, std::span<const std::string_view> command);
  RunRule(std::string_view match, std::initializer_list<std::string_view> command)
      : RunRule(match, std::span<const std::string_view>(command.begin(), command.size())) {}
};

// Nothing when the rule is sound, else what is wrong with it (the environment checks
// answer it as 422 `validation_failed`, field `runs`, reason `invalid_run_rule`).
[[nodiscard]] std::optional<std::string> check_run_rule(const RunRule& rule);

// The run rules the start-up gives a sandbox environment of this name (`node`,
// `python`, `r`, `duckdb`); none for any other name.
[[nodiscard]] std::vector<RunRule> builtin_run_rules(std::string_view environment);

// Nothing when the identity back end can add people, else 422 `unsupported`. Called
// first by the handlers that invite or add people and add space members.
[[nodiscard]] Result<void> require_people_adding(bool can_add_people);

}  // namespace rux
