#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/agent/turn/reply.hpp"

namespace rux::turn {
namespace {

ToolCallPart quote_call(std::string_view input, ToolCallStatus status = ToolCallStatus::Ok) {
  ToolCallPart call;
  call.id = "t";
  call.name = "quote_message";
  call.input = boost::json::parse(input);
  call.status = status;
  return call;
}

TEST(ReplyQuote, TheLastSuccessfulQuoteCallWins) {
  struct Case {
    const char* name;
    std::vector<ChatPart> parts;
    std::optional<std::string> quote;
  };
  const std::vector<Case> cases{
      {"none", {TextPart{"hi"}}, std::nullopt},
      {"trimmed", {quote_call(R"({"message_id":"  m1 \n"})")}, "m1"},
      {"the later call", {quote_call(R"({"message_id":"m1"})"), TextPart{"x"}, quote_call(R"({"message_id":"m2"})")},
       "m2"},
      {"a failed call counts for nothing",
       {quote_call(R"({"message_id":"m1"})"), quote_call(R"({"message_id":"m2"})", ToolCallStatus::Error)},
       "m1"},
      {"an id that is no text", {quote_call(R"({"message_id":7})")}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_quote_id(c.parts), c.quote) << c.name;
}

}  // namespace
}  // namespace rux::turn
