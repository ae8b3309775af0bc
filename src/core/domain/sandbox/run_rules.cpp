#include "core/domain/sandbox/run_rules.hpp"

#include "base/unicode_text.hpp"

namespace rux {

RunRule::RunRule(std::string_view m, std::span<const std::string_view> parts) : match(m) {
  command.reserve(parts.size());
  for (const auto part : parts) command.emplace_back(part);
}

std::optional<std::string> check_run_rule(const RunRule& rule) {
  if (trim_white_space(rule.match).empty() || rule.match.find('/') != std::string::npos)
    return debug_quoted(rule.match) + " isn't a file-name pattern such as *.py";
  if (rule.command.empty()) return "the rule for " + rule.match + " needs a command that starts with a program";
  const std::string_view program = trim_white_space(rule.command.front());
  if (program.empty() || program == "{args}")
    return "the rule for " + rule.match + " needs a command that starts with a program";
  return std::nullopt;
}

std::vector<RunRule> builtin_run_rules(std::string_view environment) {
  std::vector<RunRule> rules;
  if (environment == "node") {
    for (const auto* pattern : {"*.js", "*.mjs", "*.cjs"}) rules.emplace_back(pattern, std::initializer_list<std::string_view>{"node", "{file}", "{args}"});
    for (const auto* pattern : {"*.ts", "*.mts", "*.cts"}) rules.emplace_back(pattern, std::initializer_list<std::string_view>{"tsx", "{file}", "{args}"});
  } else if (environment == "python") {
    rules.emplace_back("*.ipynb", std::initializer_list<std::string_view>{"python", "/opt/rux/rux_run.py", "--notebook", "{file}"});
    rules.emplace_back("*.py", std::initializer_list<std::string_view>{"python", "/opt/rux/rux_run.py", "{file}", "{args}"});
  } else if (environment == "r") {
    rules.emplace_back("*.r", std::initializer_list<std::string_view>{"Rscript", "--no-save", "--no-restore", "{file}", "{args}"});
  } else if (environment == "duckdb") {
    rules.emplace_back("*.sql", std::initializer_list<std::string_view>{"duckdb", "-bail", "-f", "{file}"});
  }
  return rules;
}

}  // namespace rux
