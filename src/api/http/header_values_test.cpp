// The organisation a request names in `rux-organisation`.
#include "api/http/header_values.hpp"

#include <gtest/gtest.h>

namespace rux::http {
namespace {

TEST(OrganisationHeader, OnlyPlainVisibleTextCounts) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {" \t o1 \t", "o1"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"o\xc3\xa4" "1", std::nullopt},  // a byte above 0x7E
      {"o1\x01", std::nullopt},      // a control character other than tab
      {"o1\x7f", std::nullopt},
      {"an id with inner blanks", "an id with inner blanks"},
  };
  for (const auto& [value, expected] : cases) {
    Headers h;
    if (value) h.add("rux-organisation", *value);
    const auto read = organisation_header(h);
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, expected) << value.value_or("(absent)");
  }
}

}  // namespace
}  // namespace rux::http
