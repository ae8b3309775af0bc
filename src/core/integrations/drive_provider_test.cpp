#include "core/integrations/drive_provider.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(DriveProvider, ParsesExactNamesOnly) {
  struct Case {
    std::string_view name;
    std::optional<DriveProvider> provider;
  };
  const Case cases[] = {
      {"microsoft", DriveProvider::Microsoft},
      {"google", DriveProvider::Google},
      {"fake", DriveProvider::Fake},
      {"Google", std::nullopt},
      {" google", std::nullopt},
      {"google ", std::nullopt},
      {"", std::nullopt},
      {"dropbox", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_connector_provider(c.name), c.provider) << "'" << c.name << "'";
  static_assert(static_cast<int>(DriveProvider::Microsoft) == 0 && static_cast<int>(DriveProvider::Fake) == 2);
}

}  // namespace
}  // namespace rux
