#include "core/domain/files/connector_ids.hpp"

#include <gtest/gtest.h>


namespace rux {
namespace {

TEST(ConnectorIds, ParseTable) {
  struct Case {
    const char* id;
    std::optional<ConnectorEntryRef> want;
  };
  const Case cases[] = {
      {"ext.abc.aXRlbQ", ConnectorEntryRef{"abc", "item"}},
      {"ext.abc.aXRlbQ==", std::nullopt},  // padding is not part of the form
      {"ext.abc.", std::nullopt},
      {"ext..aXRlbQ", std::nullopt},
      {"ext.abc", std::nullopt},
      {"ext.", std::nullopt},
      {"EXT.abc.aXRlbQ", std::nullopt},
      {"ext.abc.gA", std::nullopt},   // decodes to a lone 0x80: not UTF-8
      {"ext.abc.a+b/", std::nullopt},  // the standard alphabet, not the URL-safe one
  };
  for (const Case& c : cases) EXPECT_EQ(parse_connector_entry_id(c.id), c.want) << c.id;
  EXPECT_EQ(connector_entry_id("abc", "item"), "ext.abc.aXRlbQ");
  EXPECT_EQ(parse_connector_entry_id(connector_entry_id("m1", "01/é?")), (ConnectorEntryRef{"m1", "01/é?"}));
}

}  // namespace
}  // namespace rux
