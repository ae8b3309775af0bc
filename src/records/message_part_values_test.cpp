// The answer form of the values inside a chat message (the form a data export writes):
// every object's keys in ascending byte order, whatever order the record declares them
// in, with the rules of each value for what it leaves out.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"
#include "records/chat_message.hpp"

namespace rux {
namespace {

constexpr Timestamp kAt{1714555800, 250'000'000};

TEST(MessagePartValues, AnswerFormOfEachValue) {
  const ActorRef ada{ActorKind::User, "u-1"};
  const DiffHunk hunk{0, 0, 1, 2, {{DiffLineKind::Added, "x"}, {DiffLineKind::Context, "y"}}};
  const std::pair<std::string, std::string_view> cases[] = {
      {write_record_sorted(MessageQuote{"m-1", ada, "Ada", kAt, "hi", true}),
       R"({"author":{"id":"u-1","type":"user"},"author_name":"Ada","created_at":"2024-05-01T09:30:00.250Z",)"
       R"("deleted":true,"excerpt":"hi","message_id":"m-1"})"},
      {write_record_sorted(MessageQuote{"m-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}),
       R"({"message_id":"m-1"})"},
      {write_record_sorted(FileRef{"f-1", std::nullopt, "a.txt", std::nullopt, std::nullopt}),
       R"({"file_id":"f-1","name":"a.txt"})"},
      {write_record_sorted(FileRef{"f-1", 3, "a.txt", "/docs/a.txt", "ws-2"}),
       R"({"file_id":"f-1","name":"a.txt","path":"/docs/a.txt","version":3,"workspace_id":"ws-2"})"},
      {write_record_sorted(MessageOrigin{MessageSource::Slack, "1714555800.000100"}),
       R"({"platform_message_id":"1714555800.000100","source":"slack"})"},
      {write_record_sorted(MessageOrigin{MessageSource::Email, std::nullopt}), R"({"source":"email"})"},
      {write_record_sorted(SystemNotice{SystemNoticeKind::Renamed, std::nullopt, {}, "", std::nullopt, std::nullopt}),
       R"({"kind":"renamed","title":""})"},
      {write_record_sorted(SystemNotice{SystemNoticeKind::StartedFrom, ada, {"user:u-2"}, std::nullopt, "c-1", "ch-1"}),
       R"({"actor":{"id":"u-1","type":"user"},"channel_id":"ch-1","conversation_id":"c-1","kind":"started_from",)"
       R"("participants":["user:u-2"]})"},
      {write_record_sorted(ReactionSummary{"👍", {"user:u-1", "agent:rux"}}),
       R"({"emoji":"👍","participants":["user:u-1","agent:rux"]})"},
      {write_record_sorted(ChatThinking{"weighing", 2, std::nullopt}), R"({"before_part":2,"text":"weighing"})"},
      {write_record_sorted(ChatThinking{"weighing", 0, 1500}), R"({"before_part":0,"duration_ms":1500,"text":"weighing"})"},
      {write_record_sorted(hunk),
       R"({"lines":[{"kind":"added","text":"x"},{"kind":"context","text":"y"}],"new_lines":2,"new_start":1,)"
       R"("old_lines":0,"old_start":0})"},
      {write_record_sorted(WebSource{"https://example.com/a", ""}), R"({"title":"","url":"https://example.com/a"})"},
      {write_record_sorted(ToolView{DiffView{"a.txt", true, {}, 12}}),
       R"({"created":true,"hunks":[],"kind":"diff","omitted_lines":12,"path":"a.txt"})"},
      {write_record_sorted(ToolView{IgnoredView{"ui://app/x"}}), R"({"kind":"ignored","uri":"ui://app/x"})"},
      {write_record_sorted(ToolView{PageView{"app-1", "board", "ws-1", "v-1", "i-1",
                                             boost::json::parse(R"({"z":[{"b":1,"a":2}],"a":null})")}}),
       R"({"app_id":"app-1","instance_id":"i-1","kind":"page","result":{"a":null,"z":[{"a":2,"b":1}]},)"
       R"("source_workspace_id":"ws-1","ui":"board","version_id":"v-1"})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace rux
