#include "base/validators.hpp"

#include <boost/json/value.hpp>

#include "base/unicode_text.hpp"

namespace rux {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Result<std::string> validate_text(std::string_view field, std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty())
    return std::unexpected(AppError::validation(field, "required", std::string(field) + " must not be empty"));
  if (count_scalars(trimmed) > max_chars) {
    boost::json::object details;
    details["max"] = max_chars;
    return std::unexpected(
        AppError::validation(field, "too_long",
                             std::string(field) + " must be at most " + std::to_string(max_chars) + " characters")
            .with_details(std::move(details)));
  }
  for (std::size_t i = 0; i < trimmed.size();) {
    if (is_control(next_scalar(trimmed, i)))
      return std::unexpected(AppError::validation(field, "control_characters",
                                                  std::string(field) + " must not contain control characters"));
  }
  return std::string(trimmed);
}

Result<ValidatedEmail> validate_email(std::string_view text) {
  const std::string_view address = trim_white_space(text);
  auto refuse = [] {
    return std::unexpected(AppError::validation("email", "invalid_email", "email is not a valid address"));
  };
  if (address.size() > 254) return refuse();
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0) return refuse();
  const std::string_view domain = address.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return refuse();
  if (domain.find('@') != std::string_view::npos) return refuse();
  for (std::size_t i = 0; i < address.size();) {
    const char32_t c = next_scalar(address, i);
    if (c == '/' || is_control(c) || is_unicode_white_space(c)) return refuse();
  }
  return ValidatedEmail{std::string(address), to_lower_full(address)};
}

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

Result<void> require_people_adding(bool can_add_people) {
  if (can_add_people) return {};
  return std::unexpected(
      AppError::make(422, "unsupported", "adding people is not supported by this installation's identity provider"));
}

}  // namespace rux
