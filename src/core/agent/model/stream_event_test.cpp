#include "core/agent/model/stream_event.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

// What was read, briefly: the event written back (tag first) and the delta read.
std::string describe(const ModelEvent& e) {
  std::string out = write_stream_event(e.event);
  if (e.delta) out += " | " + write_record(*e.delta);
  return out;
}

TEST(ModelEvent, DeltasAreReadWithTheirEvent) {
  struct Case {
    std::string_view data, want;
  };
  const Case cases[] = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"h\u00e9\"llo"}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"h\u00e9\"llo"}} | {"type":"text_delta","text":"hé\"llo"})"},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"hm"}})",
       R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"hm"}} | {"type":"thinking_delta","thinking":"hm"})"},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"signature_delta","signature":"sig"}})",
       R"({"type":"content_block_delta","index":1,"delta":{"type":"signature_delta","signature":"sig"}} | {"type":"signature_delta","signature":"sig"})"},
      {R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
       R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}} | {"type":"input_json_delta","partial_json":"{\"a\":"})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta"}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta"}} | {"type":"compaction_delta","content":null})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta","content":null}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"compaction_delta","content":null}} | {"type":"compaction_delta","content":null})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"reasoning_data","data":{"z":[true],"a":1}}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"reasoning_data","data":{"z":[true],"a":1}}} | {"type":"reasoning_data","data":{"z":[true],"a":1}})"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{}}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{}}} | {"type":"citations_delta"})"},
      // The model's key order is kept in the parts the loop reads itself.
      {R"({"message":{"z":1,"a":{"y":2,"b":3}},"type":"message_start"})", R"({"type":"message_start","message":{"z":1,"a":{"y":2,"b":3}}})"},
      {R"({"type":"ping"})", R"({"type":"ping"})"},
  };
  for (const Case& c : cases) {
    const auto got = parse_model_event(c.data);
    ASSERT_TRUE(got) << c.data << ": " << got.error();
    EXPECT_EQ(describe(*got), c.want) << c.data;
  }
}

TEST(ModelEvent, AnUnreadableDeltaMakesTheEventUnreadable) {
  struct Case {
    std::string_view data, error_part;
  };
  const Case cases[] = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta"}})", "missing field `thinking`"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":5}})", "invalid type"},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a","text":"b"}})",
       "duplicate field `text`"},
      {R"({"type":"content_block_delta","index":0,"delta":5})", "expected internally tagged enum Delta"},
      {R"({"type":"content_block_stop","index":1.5})", "expected u64"},
      {R"({"type":"ping"}{"type":"ping"})", "trailing characters"},
      {"not json", "expected"},
  };
  for (const Case& c : cases) {
    const auto got = parse_model_event(c.data);
    ASSERT_FALSE(got) << c.data;
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.data << ": " << got.error();
  }
}

// Text deltas in the provider's usual form take a direct road; the same delta written
// any other way (here with spaces) goes through the general reader. Both must agree.
TEST(ModelEvent, TheCommonTextDeltaFormReadsAsTheGeneralForm) {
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
        const auto a = parse_model_event(common);
        const auto b = parse_model_event(spaced);
        ASSERT_EQ(a.has_value(), b.has_value()) << common << (a ? "" : a.error()) << " | " << (b ? "" : b.error());
        if (a) {
          EXPECT_EQ(a->delta, b->delta) << common;
          EXPECT_EQ(std::get<stream::ContentBlockDelta>(a->event).index, std::get<stream::ContentBlockDelta>(b->event).index);
        }
      }
    }
  }
}

}  // namespace
}  // namespace rux
