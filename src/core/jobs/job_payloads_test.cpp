#include "core/jobs/job_payloads.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/json_writer.hpp"

namespace rux::jobs {
namespace {

boost::json::value json(std::string_view text) { return boost::json::parse(text); }
std::string text(const boost::json::value& v) { return to_json_text(v, KeyOrder::Insertion); }

// What decoding gives: the payload written back, or "error: " and the decoder's text.
template <class P>
std::string decoded(std::string_view payload) {
  auto read = decode_payload<P>(json(payload));
  return read ? text(payload_value(*read)) : "error: " + read.error();
}

TEST(JobPayloads, ReadsObjectsAndArraysWithTheirDefaults) {
  struct Case {
    const char* name;
    std::string (*decode)(std::string_view);
    const char* payload;
    const char* outcome;
  };
  const Case cases[] = {
      {"turn with the required keys only", decoded<AgentTurnPayload>,
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m"})",
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m","context":{},)"
       R"("principal_type":"user","api_key_id":null,"trigger":null,"shared_sources_only":false,"agent_id":null,)"
       R"("in_reply_to":null,"resume_ask_id":null})"},
      {"turn with everything", decoded<AgentTurnPayload>,
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m","context":{"user_id":"u2"},)"
       R"("principal_type":"service_identity","api_key_id":"k","trigger":{"trigger_id":"t","fired_at":)"
       R"("2024-05-01T09:30:00Z","run_id":"r","step_id":"s"},"shared_sources_only":true,"agent_id":"a",)"
       R"("in_reply_to":"m1","resume_ask_id":"q"})",
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m","context":{"user_id":"u2"},)"
       R"("principal_type":"service_identity","api_key_id":"k","trigger":{"trigger_id":"t","fired_at":)"
       R"("2024-05-01T09:30:00Z","run_id":"r","step_id":"s"},"shared_sources_only":true,"agent_id":"a",)"
       R"("in_reply_to":"m1","resume_ask_id":"q"})"},
      {"trigger without fired_at", decoded<AgentTurnPayload>,
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m",)"
       R"("trigger":{"trigger_id":"t","run_id":"r","step_id":"s"}})",
       "error: missing field `fired_at`"},
      {"unknown principal", decoded<AgentTurnPayload>,
       R"({"organisation_id":"o","user_id":"u","conversation_id":"c","model":"m","principal_type":"agent"})",
       "error: unknown variant `agent`, expected `user` or `service_identity`"},
      {"queue advance without run_id", decoded<QueueAdvancePayload>,
       R"({"organisation_id":"o","conversation_id":"c"})", "error: missing field `run_id`"},
      {"queue advance with a null failure", decoded<QueueAdvancePayload>,
       R"({"organisation_id":"o","conversation_id":"c","run_id":"r","failure":null})",
       R"({"organisation_id":"o","conversation_id":"c","run_id":"r","failure":null})"},
      {"queue advance stopped", decoded<QueueAdvancePayload>,
       R"({"organisation_id":"o","conversation_id":"c","run_id":"r","failure":"stopped"})",
       R"({"organisation_id":"o","conversation_id":"c","run_id":"r","failure":"stopped"})"},
      {"queue advance timeout", decoded<QueueAdvancePayload>,
       R"({"organisation_id":"o","conversation_id":"c","run_id":"r","failure":"timeout"})",
       "error: unknown variant `timeout`, expected one of `failed`, `cancelled`, `stopped`"},
      {"purge without entry_id", decoded<PurgePayload>, R"({"organisation_id":"o","workspace_id":"w"})",
       R"({"organisation_id":"o","workspace_id":"w","entry_id":null})"},
      {"purge without workspace_id", decoded<PurgePayload>, R"({"organisation_id":"o"})",
       "error: missing field `workspace_id`"},
      {"extract as an array", decoded<SearchExtract>, R"(["o","w","f","v"])",
       R"({"organisation_id":"o","workspace_id":"w","file_id":"f","version_id":"v"})"},
      {"extract array too short", decoded<SearchExtract>, R"(["o","w","f"])",
       "error: invalid length 3, expected struct SearchExtract with 4 elements"},
      {"extract array too long", decoded<SearchExtract>, R"(["o","w","f","v","x"])",
       "error: invalid length 5, expected fewer elements in array"},
      {"an unknown key is ignored", decoded<ExportPayload>, R"({"organisation_id":"o","foo":1,"export_id":"e"})",
       R"({"organisation_id":"o","export_id":"e"})"},
      {"a string is no payload", decoded<ExportPayload>, R"("o")",
       "error: invalid type: string \"o\", expected struct ExportPayload"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.payload), c.outcome) << c.name;
}

TEST(JobPayloads, ChatPostWritesTheKeysOfItsNoticeKind) {
  ChatPostPayload post;
  post.organisation_id = "o";
  post.target = ChatTarget{ChatPlatform::Teams, "i", "tenant", "ch", std::nullopt, "https://smba.example/"};
  post.notice.kind = ChatNoticeKind::Notification;
  post.notice.notification_kind = "workflow_failed";
  post.notice.workspace_name = "Space";
  post.notice.failure_code = "timeout";
  post.notice.count = 2;
  post.notice.url = "https://x/y";
  post.notice.owner_name = "not written";
  EXPECT_EQ(text(payload_value(post)),
            R"({"organisation_id":"o","target":{"platform":"teams","installation_id":"i",)"
            R"("platform_workspace_id":"tenant","channel_id":"ch","thread_root":null,)"
            R"("teams_service_url":"https://smba.example/"},"private_to":null,"notice":{"kind":"notification",)"
            R"("notification_kind":"workflow_failed","workspace_name":"Space","workflow_name":null,)"
            R"("failure_code":"timeout","count":2,"url":"https://x/y"},"update_message_id":null,"locale":null})");

  post.notice = ChatNotice{};
  post.notice.kind = ChatNoticeKind::ChooseWorkspace;
  post.notice.options = {ChatWorkspaceOption{"w1", "One", {ChatAgentOption{"a1", "Helper"}}}};
  EXPECT_EQ(text(payload_value(post).as_object().at("notice")),
            R"({"kind":"choose_workspace","options":[{"workspace_id":"w1","name":"One",)"
            R"("agents":[{"id":"a1","name":"Helper"}]}]})");
  post.notice.kind = ChatNoticeKind::Unlinked;
  EXPECT_EQ(text(payload_value(post).as_object().at("notice")), R"({"kind":"unlinked"})");
}

TEST(JobPayloads, TurnModelName) {
  EXPECT_EQ(turn_model(std::nullopt, "default-model"), "default-model");
  EXPECT_EQ(turn_model("rux", "default-model"), "default-model");
  EXPECT_EQ(turn_model("claude-x", "default-model"), "claude-x");
  EXPECT_EQ(turn_model("Rux", "default-model"), "Rux");
}

}  // namespace
}  // namespace rux::jobs
