#include "records/model_stream.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::without_position;

// What a data text reads as: the event written back (tag first), or the failure
// without its position.
std::string read_back(std::string_view data) {
  auto event = read_stream_event(data);
  return event ? write_stream_event(*event) : without_position(event.error().message);
}

TEST(StreamEvent, TagSelectsTheEventAndItsKeys) {
  struct Case {
    std::string_view data;
    std::string_view outcome;
  };
  const Case cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error"}})",
       R"({"type":"error","error":{"type":"overloaded_error","message":""}})"},
      {R"({"type":"error","error":{}})", R"({"type":"error","error":{"type":"","message":""}})"},
      {R"({"type":"error"})", "missing field `error`"},
      {R"({"type":"error","error":{"type":"a","type":"b"}})", "duplicate field `type`"},
      {R"({"type":"error","error":{},"error":{}})", "duplicate field `error`"},
      {R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
       R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})"},
      {R"({"type":"message_delta","delta":{}})", R"({"type":"message_delta","delta":{"stop_reason":null}})"},
      {R"({"type":"message_delta"})", "missing field `delta`"},
      {R"({"type":"message_delta","delta":{},"usage":null})", R"({"type":"message_delta","delta":{"stop_reason":null}})"},
      {R"({"type":"message_delta","delta":{"stop_reason":"end_turn","x":1},"usage":{"output_tokens":5}})",
       R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})"},
      // The tag may stand anywhere.
      {R"({"delta":{"stop_reason":null},"type":"message_delta"})",
       R"({"type":"message_delta","delta":{"stop_reason":null}})"},
      {R"({"type":"content_block_stop"})", "missing field `index`"},
      {R"({"index":2,"type":"content_block_stop","extra":[{}]})", R"({"type":"content_block_stop","index":2})"},
      {R"({"type":"content_block_delta","index":-1,"delta":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
       R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
      {R"({"type":"message_start","message":{"id":"msg_1","content":[]}})",
       R"({"type":"message_start","message":{"id":"msg_1","content":[]}})"},
      // Kinds without keys ignore what else the object carries.
      {R"({"type":"ping","index":4})", R"({"type":"ping"})"},
      {R"({"type":"message_stop","message":5})", R"({"type":"message_stop"})"},
      // Any other tag, case included, is an unknown event rather than a failure.
      {R"({"type":"ERROR","error":{}})", R"({"type":"ERROR"})"},
      {R"({"type":"thinking_summary","error":null})", R"({"type":"thinking_summary"})"},
      {R"({"index":1})", "missing field `type`"},
      {R"({"type":"ping","type":"ping"})", "duplicate field `type`"},
      {R"({"type":7})", "invalid type: integer `7`, expected variant identifier"},
      {"5", "invalid type: integer `5`, expected internally tagged enum StreamEvent"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum StreamEvent"},
      {"null", "invalid type: null, expected internally tagged enum StreamEvent"},
      {R"("ping")", R"(invalid type: string "ping", expected internally tagged enum StreamEvent)"},
      // The array form: the tag, then the kind's values in table order.
      {R"(["error",{"type":"api_error"}])", R"({"type":"error","error":{"type":"api_error","message":""}})"},
      {R"(["error",["api_error"]])", R"({"type":"error","error":{"type":"api_error","message":""}})"},
      {R"(["error",[]])", R"({"type":"error","error":{"type":"","message":""}})"},
      {"[]", "missing field `type`"},
      {R"(["error"])", "invalid length 0, expected struct variant StreamEvent::Error with 1 element"},
      {R"(["message_delta"])", "invalid length 0, expected struct variant StreamEvent::MessageDelta with 2 elements"},
      {R"(["message_delta",[null]])", R"({"type":"message_delta","delta":{"stop_reason":null}})"},
      {R"(["content_block_delta",1])",
       "invalid length 1, expected struct variant StreamEvent::ContentBlockDelta with 2 elements"},
      {R"(["content_block_delta",1,{"type":"text_delta","text":"Hi"}])",
       R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Hi"}})"},
      {R"(["ping",1,2])", R"({"type":"ping"})"},
      {R"(["Ping"])", R"({"type":"Ping"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_back(c.data), c.outcome) << c.data;
}

TEST(StreamEvent, EventsKeepTheirValues) {
  auto error = read_stream_event(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
  ASSERT_TRUE(error);
  ASSERT_TRUE(std::holds_alternative<stream::Error>(*error));
  EXPECT_EQ(std::get<stream::Error>(*error).error, (ApiErrorBody{"overloaded_error", "Overloaded"}));

  auto unknown = read_stream_event(R"({"type":"ERROR","error":{}})");
  ASSERT_TRUE(unknown);
  ASSERT_TRUE(std::holds_alternative<stream::Unknown>(*unknown));
  EXPECT_EQ(std::get<stream::Unknown>(*unknown).tag, "ERROR");

  auto delta = read_stream_event(R"({"type":"message_delta","delta":{},"usage":null})");
  ASSERT_TRUE(delta);
  ASSERT_TRUE(std::holds_alternative<stream::MessageDelta>(*delta));
  EXPECT_EQ(std::get<stream::MessageDelta>(*delta).delta.stop_reason, std::nullopt);
  EXPECT_EQ(std::get<stream::MessageDelta>(*delta).usage, std::nullopt);
}

TEST(StreamEvent, FailuresPointWhereTheReaderStopped) {
  const std::string text = R"({"type":"content_block_stop"})";
  EXPECT_EQ(read_stream_event(text).error().message,
            "missing field `index` at line 1 column " + std::to_string(text.size()));
}

}  // namespace
}  // namespace rux
