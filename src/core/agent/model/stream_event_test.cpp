#include "core/agent/model/stream_event.hpp"

#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace rux {
namespace {

// A compact description of what was read, so one table covers every variant.
std::string describe(const StreamEvent& e) {
  struct V {
    std::string operator()(const MessageStart& m) { return "message_start " + to_json_text(m.message, KeyOrder::Insertion); }
    std::string operator()(const ContentBlockStart& m) {
      return "content_block_start " + std::to_string(m.index) + " " + to_json_text(m.content_block, KeyOrder::Insertion);
    }
    std::string operator()(const ContentBlockDelta& m) {
      std::string d = std::visit(
          [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TextDelta>) return "text " + x.text;
            if constexpr (std::is_same_v<T, ThinkingDelta>) return "thinking " + x.thinking;
            if constexpr (std::is_same_v<T, SignatureDelta>) return "signature " + x.signature;
            if constexpr (std::is_same_v<T, InputJsonDelta>) return "input_json " + x.partial_json;
            if constexpr (std::is_same_v<T, CompactionDelta>) return "compaction " + x.content.value_or("<none>");
            if constexpr (std::is_same_v<T, ReasoningData>) return "reasoning " + to_json_text(x.data, KeyOrder::Insertion);
            return "other";
          },
          m.delta);
      return "content_block_delta " + std::to_string(m.index) + " " + d;
    }
    std::string operator()(const ContentBlockStop& m) { return "content_block_stop " + std::to_string(m.index); }
    std::string operator()(const MessageDelta& m) {
      return "message_delta " + m.delta.stop_reason.value_or("<none>") + " " +
             (m.usage ? to_json_text(*m.usage, KeyOrder::Insertion) : "<none>");
    }
    std::string operator()(const MessageStop&) { return "message_stop"; }
    std::string operator()(const Ping&) { return "ping"; }
    std::string operator()(const ErrorEvent& m) { return "error [" + m.error.type + "] [" + m.error.message + "]"; }
    std::string operator()(const UnknownEvent&) { return "unknown"; }
  };
  return std::visit(V{}, e);
}

TEST(StreamEvent, ReadsEveryVariant) {
  struct Case {
    std::string_view data, want;
  };
  const Case cases[] = {
      {R"({"type":"ping"})", "ping"},
      {R"({"type":"message_stop","extra":{"a":[1]}})", "message_stop"},
      {R"({"message":{"z":1,"a":{"y":2,"b":3}},"type":"message_start"})", R"(message_start {"z":1,"a":{"y":2,"b":3}})"},
      {R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t1","name":"n","input":{}}})",
       R"(content_block_start 2 {"type":"tool_use","id":"t1","name":"n","input":{}})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"h\u00e9\"llo"}})",
       "content_block_delta 0 text h\u00e9\"llo"},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"hm"}})",
       "content_block_delta 1 thinking hm"},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"signature_delta","signature":"sig"}})",
       "content_block_delta 1 signature sig"},
      {R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
       "content_block_delta 3 input_json {\"a\":"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta"}})",
       "content_block_delta 0 compaction <none>"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta","content":null}})",
       "content_block_delta 0 compaction <none>"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta","content":"sum"}})",
       "content_block_delta 0 compaction sum"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"reasoning_data","data":{"k":[true]}}})",
       R"(content_block_delta 0 reasoning {"k":[true]})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{}}})",
       "content_block_delta 0 other"},
      {R"({"type":"content_block_stop","index":7})", "content_block_stop 7"},
      {R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":5}})",
       R"(message_delta tool_use {"output_tokens":5})"},
      {R"({"type":"message_delta","delta":{"stop_reason":null}})", "message_delta <none> <none>"},
      {R"({"type":"message_delta","delta":{},"usage":null})", "message_delta <none> <none>"},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "error [overloaded_error] [Overloaded]"},
      {R"({"type":"error","error":{}})", "error [] []"},
      {R"({"type":"future_event","index":"not a number","index":1})", "unknown"},
      {" \n{\"type\":\"ping\"}\r\n ", "ping"},
  };
  for (const Case& c : cases) {
    const auto got = parse_stream_event(c.data);
    ASSERT_TRUE(got) << c.data << ": " << got.error();
    EXPECT_EQ(describe(*got), c.want) << c.data;
  }
}

TEST(StreamEvent, RefusesWhatDoesNotFit) {
  struct Case {
    std::string_view data, error_part;
  };
  const Case cases[] = {
      {R"({"index":0})", "missing field `type`"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta"}})", "missing field `thinking`"},
      {R"({"type":"message_delta"})", "missing field `delta`"},
      {R"({"type":"content_block_stop","index":-1})", "expected u64"},
      {R"({"type":"content_block_stop","index":1.5})", "expected u64"},
      {R"({"type":"content_block_stop","index":1,"index":2})", "duplicate field `index`"},
      {R"({"type":"ping","type":"ping"})", "duplicate field `type`"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":5}})", "expected a string"},
      {R"({"type":"ping"}{"type":"ping"})", "trailing characters"},
      {R"({"type":"ping")", "EOF while parsing an object"},
      {"not json", "expected"},
      {"", "EOF"},
      {"[1]", "invalid type: sequence"},
  };
  for (const Case& c : cases) {
    const auto got = parse_stream_event(c.data);
    ASSERT_FALSE(got) << c.data;
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.data << ": " << got.error();
  }
}

// Text deltas in the provider's usual form take a direct road; the same delta written
// any other way (here with spaces) goes through the general reader. Both must agree.
TEST(StreamEvent, TheCommonTextDeltaFormReadsAsTheGeneralForm) {
  const std::string_view indexes[] = {"0", "7", "12", "01", "-1", "1.5", "123456789012345678", "1234567890123456789"};
  const std::string_view texts[] = {R"("plain")", R"("caf\u00e9 \"q\" \n")", "\"h\xc3\xa9\"", R"("")",
                                    "\"bad \xff\"", R"("unterminated)", R"(5)"};
  const std::string_view tails[] = {"}}", "}} ", "}}x", "}", "},\"extra\":1}"};
  for (const auto index : indexes) {
    for (const auto text : texts) {
      for (const auto tail : tails) {
        const std::string common = R"({"type":"content_block_delta","index":)" + std::string(index) +
                                   R"(,"delta":{"type":"text_delta","text":)" + std::string(text) + std::string(tail);
        const std::string spaced = R"({ "type":"content_block_delta", "index":)" + std::string(index) +
                                   R"(, "delta":{ "type":"text_delta", "text":)" + std::string(text) + std::string(tail);
        const auto a = parse_stream_event(common);
        const auto b = parse_stream_event(spaced);
        ASSERT_EQ(a.has_value(), b.has_value()) << common << (a ? "" : a.error()) << " | " << (b ? "" : b.error());
        if (a) {
          EXPECT_EQ(describe(*a), describe(*b)) << common;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rux
