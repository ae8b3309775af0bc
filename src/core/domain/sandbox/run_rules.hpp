// The run rules of sandbox environments: how an environment runs a file, the check of a
// rule an environment is given, and the rules the start-up gives the built-in
// environments.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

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

}  // namespace rux
