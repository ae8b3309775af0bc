#include "core/domain/sandbox/run_rules.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(CheckRunRule, RefusesPatternsAndCommandsByTable) {
  struct Case {
    RunRule rule;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {RunRule("*.py", {"python", "{file}"}), std::nullopt},
      {RunRule("  ", {"python"}), R"("  " isn't a file-name pattern such as *.py)"},
      {RunRule("src/*.py", {"python"}), R"("src/*.py" isn't a file-name pattern such as *.py)"},
      {RunRule("a\"b\\/\n", {"x"}), R"("a\"b\\/\n" isn't a file-name pattern such as *.py)"},
      {RunRule("*.py", std::initializer_list<std::string_view>{}),
       "the rule for *.py needs a command that starts with a program"},
      {RunRule("*.py", {" ", "{file}"}), "the rule for *.py needs a command that starts with a program"},
      {RunRule("*.py", {" {args} ", "{file}"}), "the rule for *.py needs a command that starts with a program"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_run_rule(c.rule), c.problem) << c.rule.match;
}

TEST(BuiltinRunRules, AreSoundAndKnownByEnvironment) {
  const std::pair<const char*, std::size_t> counts[] = {{"node", 6}, {"python", 2}, {"r", 1}, {"duckdb", 1}, {"ruby", 0}};
  for (const auto& [environment, count] : counts) {
    const auto rules = builtin_run_rules(environment);
    EXPECT_EQ(rules.size(), count) << environment;
    for (const auto& rule : rules) EXPECT_EQ(check_run_rule(rule), std::nullopt) << rule.match;
  }
  const auto python = builtin_run_rules("python");
  EXPECT_EQ(python[0].match, "*.ipynb");
  EXPECT_EQ(python[0].command, (std::vector<std::string>{"python", "/opt/rux/rux_run.py", "--notebook", "{file}"}));
}

}  // namespace
}  // namespace rux
