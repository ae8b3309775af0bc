#include "records/chat_message.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::replace;
using testing::without_position;

const std::string kMinimal = R"({"id":"m1","role":"user","parts":[],"created_at":"2025-03-01T09:30:00Z"})";

std::string read_outcome(std::string_view text) {
  auto m = ChatMessage::deserialize(text);
  return m ? m->serialize() : without_position(m.error().message);
}

TEST(ChatMessage, ReadingRules) {
  struct Case {
    std::string text;
    std::string want;  // the message written back, or the failure
  };
  const std::string text_part = R"({"type":"text","text":"hi"})";
  const Case cases[] = {
      // The tag may come last; it is written first.
      {replace(kMinimal, "[]", R"([{"text":"hi","type":"text"}])"), replace(kMinimal, "[]", "[" + text_part + "]")},
      {replace(kMinimal, "[]", R"([{"type":"version","text":"hi"}])"),
       "unknown variant `version`, expected `text` or `tool_call`"},
      {replace(kMinimal, "[]", R"([{"text":"hi"}])"), "missing field `type`"},
      {replace(kMinimal, "[]", R"([{"type":"text","type":"text","text":"hi"}])"), "duplicate field `type`"},
      {replace(kMinimal, "[]", R"([{"type":"text"}])"), "missing field `text`"},
      // A tool call's view is tagged by `kind`, anywhere among its keys.
      {replace(kMinimal, "[]",
               R"([{"id":"t","name":"n","input":{},"status":"ok","type":"tool_call","view":{"uri":"u","kind":"ignored"}}])"),
       replace(kMinimal, "[]",
               R"([{"type":"tool_call","id":"t","name":"n","input":{},"status":"ok","view":{"kind":"ignored","uri":"u"}}])")},
      {replace(kMinimal, "[]", R"([{"type":"tool_call","id":"t","name":"n","input":1,"status":"ok","view":{"uri":"u"}}])"),
       "missing field `kind`"},
      {replace(kMinimal, "[]", R"([{"type":"tool_call","id":"t","name":"n","input":1,"status":"ok","duration_ms":-1}])"),
       "invalid value: integer `-1`, expected u64"},
      {replace(kMinimal, "[]", R"([{"type":"tool_call","id":"t","name":"n","status":"ok"}])"), "missing field `input`"},
      // Unknown keys are skipped at every level.
      {replace(kMinimal, "[]", R"([{"type":"text","text":"hi","revision":[1,{"a":2}]}],"revision":3)"),
       replace(kMinimal, "[]", "[" + text_part + "]")},
      {replace(kMinimal, R"("parts":[],)", ""), "missing field `parts`"},
      {replace(kMinimal, R"("role":"user")", R"("role":"User")"),
       "unknown variant `User`, expected one of `user`, `assistant`, `system`"},
      {replace(kMinimal, "09:30:00Z", "10:30:00+01:00"), kMinimal},
      {replace(kMinimal, "09:30:00Z", "09:30:00.250Z"), replace(kMinimal, "09:30:00Z", "09:30:00.250Z")},
      {replace(kMinimal, "}", R"(,"quote":{"message_id":"m0","deleted":false}})"),
       replace(kMinimal, "}", R"(,"quote":{"message_id":"m0"}})")},
      {replace(kMinimal, "}", R"(,"file_links":[{"file_id":"f","version":-2,"name":"a"}]})"),
       replace(kMinimal, "}", R"(,"file_links":[{"file_id":"f","version":-2,"name":"a"}]})")},
      {replace(kMinimal, "}", R"(,"model":null,"mentions":[]})"), kMinimal},
      {replace(kMinimal, "}", R"(,"mentions":null})"), "invalid type: null, expected a sequence"},
      {replace(kMinimal, "}", R"(,"reactions":[{"emoji":"x","participants":[]}]})"),
       replace(kMinimal, "}", R"(,"reactions":[{"emoji":"x","participants":[]}]})")},
      {kMinimal + " {}", "trailing characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.text), c.want) << c.text;
}

std::optional<std::string_view> test_alias(std::string_view key) {
  if (key == "workspace_id") return "space_id";
  if (key == "source_workspace_id") return "source_space_id";
  return std::nullopt;
}

TEST(ChatMessage, AnswerFormWritesAliasesBeforeTheirKeys) {
  const std::string stored =
      R"({"id":"m1","role":"assistant","parts":[{"type":"tool_call","id":"t","name":"n",)"
      R"("input":{"workspace_id":"w9"},"status":"ok","files":[{"file_id":"f","name":"a","workspace_id":"s2"}],)"
      R"("view":{"kind":"page","app_id":"ap","ui":"u","source_workspace_id":"s3","version_id":"v",)"
      R"("instance_id":"i","result":{"workspace_id":"w8"}}}],"created_at":"2025-03-01T09:30:00Z",)"
      R"("file_links":[{"file_id":"f1","name":"b","workspace_id":"s1"}]})";
  auto m = ChatMessage::deserialize(stored);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(boost::json::serialize(m->serialize_response(&test_alias)),
            R"({"id":"m1","role":"assistant","parts":[{"type":"tool_call","id":"t","name":"n",)"
            R"("input":{"workspace_id":"w9"},"status":"ok","files":[{"file_id":"f","name":"a","space_id":"s2",)"
            R"("workspace_id":"s2"}],"view":{"kind":"page","app_id":"ap","ui":"u","source_space_id":"s3",)"
            R"("source_workspace_id":"s3","version_id":"v","instance_id":"i","result":{"workspace_id":"w8"}}}],)"
            R"("created_at":"2025-03-01T09:30:00Z","file_links":[{"file_id":"f1","name":"b","space_id":"s1",)"
            R"("workspace_id":"s1"}]})");
}

TEST(ActorRef, ParticipantKey) {
  EXPECT_EQ((ActorRef{ActorKind::User, "u1"}).participant_key(), "user:u1");
  EXPECT_EQ((ActorRef{ActorKind::Agent, "rux"}).participant_key(), "agent:rux");
  for (ActorKind k : {ActorKind::ServiceIdentity, ActorKind::System, ActorKind::PlatformUser})
    EXPECT_EQ((ActorRef{k, "x"}).participant_key(), std::nullopt);
  // The two-element array form.
  auto a = read_record<ActorRef>(R"(["agent","a1"])");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (ActorRef{ActorKind::Agent, "a1"}));
}

}  // namespace
}  // namespace rux
