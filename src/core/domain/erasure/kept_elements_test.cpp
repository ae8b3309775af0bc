#include "core/domain/erasure/kept_elements.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace rux {
namespace {

std::string kept(std::string_view array_text, std::string_view user_id) {
  const boost::json::array array = boost::json::parse(array_text).as_array();
  KeptElements walk(array, user_id);
  boost::json::array out;
  while (auto element = walk.next_kept_element()) out.push_back(std::move(*element));
  EXPECT_FALSE(walk.next_kept_element());  // ended for good
  return to_json_text(out, KeyOrder::Insertion);
}

TEST(KeptElements, DropsOnlyThePersonsObjects) {
  struct Case {
    std::string_view array, want;
  };
  const Case cases[] = {
      {R"([{"user_id":"u1","r":1},{"user_id":"u2"},"u1",{"id":"u1"},{"user_id":["u1"]},{"user_id":"U1"},null,)"
       R"({"user_id":"u1"},[{"user_id":"u1"}]])",
       R"([{"user_id":"u2"},"u1",{"id":"u1"},{"user_id":["u1"]},{"user_id":"U1"},null,[{"user_id":"u1"}]])"},
      {"[]", "[]"},
      {R"([{"user_id":"u1"}])", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(kept(c.array, "u1"), c.want) << c.array;
}

}  // namespace
}  // namespace rux
