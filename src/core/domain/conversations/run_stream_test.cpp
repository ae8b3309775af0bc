// How one entry of a run's log becomes a frame for the client.
#include "core/domain/conversations/run_stream.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/jobs/job_transport.hpp"

namespace rux::conversations {
namespace {

std::optional<std::string_view> test_alias(std::string_view key) {
  if (key == "workspace_id") return "space_id";
  if (key == "source_workspace_id") return "source_space_id";
  return std::nullopt;
}

TEST(RunStreamFrames, EachLogEntryAsTheClientSeesIt) {
  struct Case {
    const char* name;
    const char* data;
    const char* frame;  // "" when skipped
    bool last;
  };
  const Case cases[] = {
      {"text_delta", R"({"text":"a","workspace_id":"w"})",
       "id: 9\nevent: text_delta\ndata: {\"text\":\"a\",\"workspace_id\":\"w\"}\n\n", false},
      {"tool_result", R"({"id":"t","view":{"source_workspace_id":"w"}})",
       "id: 9\nevent: tool_result\ndata: {\"id\":\"t\",\"view\":{\"source_space_id\":\"w\",\"source_workspace_id\":\"w\"}}\n\n",
       false},
      {"done", R"({"message":{"parts":[{"files":[{"workspace_id":"w"}]}]}})",
       "id: 9\nevent: done\ndata: {\"message\":{\"parts\":[{\"files\":[{\"space_id\":\"w\",\"workspace_id\":\"w\"}]}]}}\n\n",
       true},
      {"error", R"({"code":"x","message":"y"})", "id: 9\nevent: error\ndata: {\"code\":\"x\",\"message\":\"y\"}\n\n", true},
      {"job.status", R"({"status":"running"})", "", false},
      {"job.status", R"({"status":"succeeded"})", "", false},
      {"job.progress", R"({})", "", false},
      {"job.status", R"({"status":"cancelled"})",
       "id: 9\nevent: error\ndata: {\"code\":\"cancelled\",\"message\":\"the run ended (cancelled)\"}\n\n", true},
      {"job.status", R"({"status":"dead","error":{"code":"timeout","message":"too slow"}})",
       "id: 9\nevent: error\ndata: {\"code\":\"timeout\",\"message\":\"too slow\"}\n\n", true},
      // A name that would split the frame is not passed on.
      {"text\ndata: {}", R"({})", "", false},
      {"a\rb", R"({})", "", false},
  };
  for (const Case& c : cases) {
    jobs::JobEvent event{c.name, boost::json::parse(c.data), 9};
    const auto frame = to_stream_event(event, test_alias);
    if (std::string_view(c.frame).empty()) {
      EXPECT_FALSE(frame) << c.name << " " << c.data;
      continue;
    }
    ASSERT_TRUE(frame) << c.name << " " << c.data;
    EXPECT_EQ(frame->frame, c.frame);
    EXPECT_EQ(frame->last, c.last) << c.name;
  }
}

TEST(RunStreamFrames, LastEventIdPositions) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> position;  // none: refused
  };
  const Case cases[] = {
      {std::nullopt, 0},  {"0", 0},     {" 42 ", 42},   {"+5", 5},   {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt}, {"  ", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt},
      {"18446744073709551616", std::nullopt},   {"1.5", std::nullopt}, {"+", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_last_event_id(c.header);
    if (!c.position) {
      ASSERT_FALSE(got) << *c.header;
      EXPECT_EQ(got.error().message, "Last-Event-ID must be an event id from this stream");
    } else {
      ASSERT_TRUE(got) << c.header.value_or("(none)");
      EXPECT_EQ(*got, *c.position);
    }
  }
}

}  // namespace
}  // namespace rux::conversations
