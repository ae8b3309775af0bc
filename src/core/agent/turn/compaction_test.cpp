// Compaction: which history the summariser reads, when it is due, and how its answer
// becomes the compaction message.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/agent/turn/compaction.hpp"
#include "core/agent/turn/testing/fake_model_client.hpp"

namespace rux::turn {
namespace {

boost::json::value message(std::string_view role, std::string_view text) {
  return boost::json::object{{"role", role}, {"content", text}};
}

// "<user>\n" + text + "\n</user>" is 15 bytes longer than the text.
std::string entry(std::string_view role, std::string_view text) {
  return "<" + std::string(role) + ">\n" + std::string(text) + "\n</" + std::string(role) + ">";
}

// Each message enters the transcript cut to about 20000 bytes; the 240000-byte budget
// then takes the newest that fit, and the run of older ones left out shows as one line.
TEST(CompactionTranscript, LeftOutRunsBecomeOneMarker) {
  const std::string big(30'000, 'b');
  std::vector<boost::json::value> history{message("user", "first")};
  for (int i = 0; i < 15; ++i) history.push_back(message("assistant", big));
  history.push_back(message("user", "last"));
  const std::string transcript = compaction_transcript(history);
  const std::string marker = "[Some messages are left out here.]";
  const std::size_t at = transcript.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at, transcript.rfind(marker));
  EXPECT_TRUE(transcript.starts_with(entry("user", "first") + "\n\n" + marker + "\n\n<assistant>"));
  EXPECT_TRUE(transcript.ends_with("</assistant>\n\n" + entry("user", "last")));
  EXPECT_LE(transcript.size(), 240'000u + marker.size() + 64);

  const std::vector<boost::json::value> short_history{message("user", "a"), message("assistant", "b")};
  EXPECT_EQ(compaction_transcript(short_history), entry("user", "a") + "\n\n" + entry("assistant", "b"));
}

struct SummaryCase {
  const char* name;
  std::string text;
  const char* stop_reason;
  std::optional<std::string> content;  // none: the summary fails
};

std::vector<std::string> summary_events(std::string_view text, std::string_view reason) {
  const std::string quoted = boost::json::serialize(boost::json::value(boost::json::string(text)));
  return {R"({"type":"message_start","message":{"usage":{}}})",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" + quoted + "}}",
          R"({"type":"content_block_stop","index":0})",
          R"({"type":"message_delta","delta":{"stop_reason":")" + std::string(reason) + R"("}})",
          R"({"type":"message_stop"})"};
}

TEST(CompactIfDue, SummaryBecomesTheCompactionMessage) {
  const std::vector<SummaryCase> cases{
      {"tagged", "noise <summary> gist </summary> more", "end_turn", "<summary>gist</summary>"},
      {"untagged is used whole", "  plain  ", "end_turn", "<summary>plain</summary>"},
      {"blank between the tags", "<summary>   </summary>", "end_turn", std::nullopt},
      {"cut off", "<summary>x</summary>", "max_tokens", std::nullopt},
      {"refused", "<summary>x</summary>", "refusal", std::nullopt},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeModelClient client;
    client.push(summary_events(c.text, c.stop_reason));
    std::vector<boost::json::value> history{message("user", "hello")};
    auto done = compact_if_due(client, "claude-haiku-5-5", boost::json::object{}, history, true, {});
    if (!c.content) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().code, "upstream_error");
      EXPECT_EQ(history.size(), 1u);
      continue;
    }
    ASSERT_TRUE(done && *done);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1], boost::json::parse(R"({"role":"assistant","content":[{"type":"compaction","content":)" +
                                             boost::json::serialize(boost::json::value(boost::json::string(*c.content))) +
                                             "}]}"));
    const ModelRequest sent = client.requests().at(0);
    EXPECT_EQ(sent.body.at("max_tokens"), 8192);
    EXPECT_EQ(sent.body.at("system").at(0).at("text").as_string(), kSummariserPrompt);
  }
}

TEST(CompactIfDue, DueAboveSeventyThousandTokens) {
  // The estimate is the body's JSON size divided by 3: {"t":"..."} is 8 bytes of frame.
  const auto body_of = [](std::size_t json_bytes) {
    return boost::json::value(boost::json::object{{"t", std::string(json_bytes - 8, 'x')}});
  };
  for (const auto& [bytes, due] : std::vector<std::pair<std::size_t, bool>>{{210'002, false}, {210'003, true}}) {
    testing::FakeModelClient client;
    client.push(summary_events("gist", "end_turn"));
    std::vector<boost::json::value> history{message("user", "hello")};
    auto done = compact_if_due(client, "claude-haiku-5-5", body_of(bytes), history, false, {});
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, due) << bytes;
  }
}

}  // namespace
}  // namespace rux::turn
