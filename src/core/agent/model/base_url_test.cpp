#include "core/agent/model/base_url.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(NormaliseBaseUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"  https://api.example.com/  ", "https://api.example.com"},
      {"https://proxy.example.com/anthropic//", "https://proxy.example.com/anthropic"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:5555//", "http://127.0.0.1:5555"},
      {"HTTP://LOCALHOST:1", "HTTP://LOCALHOST:1"},
      {"http://example.com", std::nullopt},
      {"http://127.0.0.2", std::nullopt},
      {"ws://localhost", std::nullopt},
      {"https://user@example.com", std::nullopt},
      {"https://user:pw@example.com", std::nullopt},
      {"https://example.com/?q=1", std::nullopt},
      {"https://example.com/#f", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = normalise_base_url(c.in);
    if (c.want) {
      EXPECT_EQ(got, std::string(*c.want)) << c.in;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.in;
    }
  }
}

}  // namespace
}  // namespace rux
