// The stored texts of the records of conversations, chat messages, the queue, asks,
// files and people, for the typed table in records/feature_stored_records_test.cpp
// (base/testing/record_table.hpp) and for the tests of each record's own rules. Each
// text is in the form the writer writes; between them the texts of a record give its
// optional values both with and without a value. Test code only.
#pragma once

#include <string>
#include <vector>

#include "base/testing/record_table.hpp"
#include "records/ask_records.hpp"
#include "records/audit_export_records.hpp"
#include "records/chat_message.hpp"
#include "records/chat_queue_records.hpp"
#include "records/conversation_records.hpp"
#include "records/file_records.hpp"
#include "records/people_records.hpp"

namespace rux::testing {

// --- conversations -------------------------------------------------------------------------

inline const std::string kConversationMinimal =
    R"({"id":"c1","organisation_id":"o1","user_id":"u1","title":"Plans","message_count":0,)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z","workspace_id":null,)"
    R"("visibility":null,"agent_id":null,"chat_origin":null,"pinned":false,"created_by":null,"status":null,)"
    R"("assignee":null,"last_message_at":null,"channel_id":null,"reply_stats":null})";

inline const std::string kConversationFull =
    R"({"id":"c2","organisation_id":"o1","user_id":"u1","title":"Q3 \"numbers\"","message_count":4,)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:31:00.250Z","workspace_id":"w1",)"
    R"("visibility":"workspace","agent_id":"a1",)"
    R"("chat_origin":{"platform":"teams","binding_id":"b1","channel_name":"General"},"pinned":true,)"
    R"("created_by":{"type":"user","id":"u1"},"status":"waiting","assignee":"agent:a1",)"
    R"("last_message_at":"2024-05-01T09:31:00Z","channel_id":"ch1","reply_stats":{"through_seq":3,)"
    R"("opened":true,"count":2,"last_at":"2024-05-01T09:31:00Z","last_by":{"type":"agent","id":"a1"},)"
    R"("recent_authors":["agent:a1","user:u1"]}})";

inline const std::string kConversationOrigins =
    R"({"id":"c3","organisation_id":"o1","user_id":"u1","title":"","message_count":-1,)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z","workspace_id":null,)"
    R"("visibility":"private","agent_id":null,"chat_origin":{"platform":"slack"},"pinned":false,)"
    R"("created_by":{"type":"service_identity","id":"s1"},"status":"done","assignee":null,)"
    R"("last_message_at":null,"channel_id":null,"reply_stats":{"through_seq":-1,"opened":false,"count":0}})";

inline const std::string kStoredMessage =
    R"({"id":"m1","seq":7,"created_at":"2024-05-01T09:30:00.000001Z",)"
    R"("chat_json":"{\"id\":\"m1\",\"role\":\"user\",\"parts\":[],\"created_at\":\"2024-05-01T09:30:00Z\"}",)"
    R"("api_json":"[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"a\\nb\"}]}]\n"})";

inline const std::string kForkShown = R"({"fork_seq":5,"variant":2,"active":true,"tail":null,"created_at":"2024-05-01T09:30:00Z"})";
inline const std::string kForkHidden =
    R"({"fork_seq":5,"variant":1,"active":false,"tail":"{\"messages\":[],\"forks\":[]}",)"
    R"("created_at":"2024-05-01T09:30:00Z"})";
inline const std::string kForkTail = R"({"messages":[)" + kStoredMessage + "],\"forks\":[" + kForkHidden + "]}";
inline const std::string kFeedback =
    R"({"message_id":"m1","user_id":"u1","rating":"down","rated_at":"2024-05-01T09:30:00Z"})";

// --- chat messages -------------------------------------------------------------------------

inline const std::string kChatMinimal = R"({"id":"m1","role":"user","parts":[],"created_at":"2025-03-01T09:30:00Z"})";

inline const std::string kDiffToolCall =
    R"({"type":"tool_call","id":"t1","name":"edit_file","input":{"a":[1,2.5],"path":"/a.md"},"status":"ok",)"
    R"("summary":"Edited a.md","files":[{"file_id":"f1","version":-3,"name":"a.md","path":"/a.md",)"
    R"("workspace_id":"w2"}],"view":{"kind":"diff","path":"/a.md","created":false,"hunks":[{"old_start":1,)"
    R"("old_lines":1,"new_start":1,"new_lines":2,"lines":[{"kind":"context","text":"a"},)"
    R"({"kind":"added","text":"b"}]}],"omitted_lines":0},"sources":[{"url":"https://example.org/",)"
    R"("title":""}],"duration_ms":120})";

inline const std::string kChatFull =
    R"x({"id":"m2","role":"assistant","parts":[{"type":"text","text":"Done [a](rux-file:f1)"},)x" + kDiffToolCall +
    R"(],"created_at":"2025-03-01T09:30:00.250Z","model":"claude","attachments":[{"file_id":"f9","name":"x.pdf"}],)"
    R"("branch":{"index":2,"count":3},"feedback":"up","file_links":[{"file_id":"f1","name":"a.md"}],)"
    R"("author":{"type":"agent","id":"rux"},"acting_for":{"type":"user","id":"u1"},"in_reply_to":"m1",)"
    R"("quote":{"message_id":"m0","author":{"type":"user","id":"u2"},"author_name":"Bo",)"
    R"("created_at":"2025-03-01T09:00:00Z","excerpt":"hello","deleted":true},"mentions":["user:u2"],)"
    R"("edited_at":"2025-03-01T09:40:00Z","deleted_at":"2025-03-01T09:50:00Z",)"
    R"("origin":{"source":"slack","platform_message_id":"p1"},"notice":{"kind":"renamed",)"
    R"("actor":{"type":"user","id":"u1"},"participants":["user:u1"],"title":"New","conversation_id":"c0",)"
    R"("channel_id":"ch1"},"reactions":[{"emoji":"👍","participants":[]}],)"
    R"("stopped_by":{"type":"user","id":"u1"},"ask_id":"k1","thinking":[{"text":"hmm","before_part":1,)"
    R"("duration_ms":5}],"read_through":"m1","author_name":"Ann"})";

inline const std::string kChatViews =
    R"({"id":"m3","role":"assistant","parts":[{"type":"tool_call","id":"t2","name":"app_tool","input":null,)"
    R"("status":"error","view":{"kind":"page","app_id":"ap","ui":"main","source_workspace_id":"w1",)"
    R"("version_id":"v1","instance_id":"i1","result":{"rows":[]}}},{"type":"tool_call","id":"t3","name":"x",)"
    R"("input":"text","status":"ok","view":{"kind":"ignored","uri":"ui://x/y"}}],)"
    R"("created_at":"2025-03-01T09:30:00.000000007Z","origin":{"source":"native"},)"
    R"("notice":{"kind":"agent_disabled"}})";

// --- chat platforms and the queue ----------------------------------------------------------

inline const std::string kPlatformMember =
    R"({"organisation_id":"o1","binding_id":"b1","platform_user_id":"U1","user_id":"u1",)"
    R"("updated_at":"2024-05-01T09:30:00Z","added_at":"2024-05-01T09:00:00Z","removed_at":null,)"
    R"("confirmed_at":"2024-05-01T09:10:00Z","listed":true})";
inline const std::string kPlatformMemberGone =
    R"({"organisation_id":"o1","binding_id":"b1","platform_user_id":"U2","user_id":null,)"
    R"("updated_at":"2024-05-01T09:30:00Z","added_at":null,"removed_at":"2024-05-01T09:20:00Z",)"
    R"("confirmed_at":null,"listed":false})";
inline const std::string kChatTarget =
    R"({"platform":"teams","installation_id":"i1","platform_workspace_id":"T1","channel_id":"C1",)"
    R"("thread_root":"r1","teams_service_url":"https://smba.example/emea/"})";

inline const std::string kQueuedMinimal =
    R"({"id":"q1","organisation_id":"o1","conversation_id":"c1","author_id":"u1","principal_type":"user",)"
    R"("api_key_id":null,"text":"hi","attachments":[],"model":null,"agent_id":null,"context":{},)"
    R"("client_message_id":null,"source":"web","relay":null,"shared_sources_only":false,"mentions":[],)"
    R"("turn_agents":[],"follow_up_of":null,"resume_ask_id":null,"position":0,"version":1,)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})";

inline const std::string kQueuedFull =
    R"({"id":"q2","organisation_id":"o1","conversation_id":"c1","author_id":"s1",)"
    R"("principal_type":"service_identity","api_key_id":"k1","text":"line\nnext","attachments":[{"file_id":"f1",)"
    R"("name":"a.pdf"}],"model":"claude-eu","agent_id":"a1","context":{"organisation_id":"o2","user_id":"u3"},)"
    R"("client_message_id":"cm1","source":"teams","relay":)" +
    kChatTarget +
    R"(,"shared_sources_only":true,"mentions":["agent:a2"],"quote":"m9","turn_agents":["a1","rux"],)"
    R"("interface_locale":"hu","follow_up_of":"m8","resume_ask_id":"k7","position":-4,)"
    R"("version":9223372036854775807,"created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:31:00Z"})";

inline const std::string kQueuedView =
    R"({"id":"q2","conversation_id":"c1","author_id":"s1","text":"t","attachments":[],"model":"claude",)"
    R"("agent_id":"a1","source":"api","mentions":["agent:a2"],"quote":{"message_id":"m9"},"follow_up_of":"m8",)"
    R"("resumes_ask_id":"k7","position":1,"version":2,"created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00Z"})";

// --- asks ------------------------------------------------------------------------------------

inline const std::string kAskMinimal =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"k1","kind":"question","status":"open","agent_id":"rux",)"
    R"("acting_for":{"type":"user","id":"u1"},"user_id":null,"conversation_id":null,"message_id":null,)"
    R"("source_conversation_id":"c1","run_id":"r1","chain_id":"ch1","text":"Which one?","options":[],)"
    R"("change_set_id":null,"channel_id":null,"file_ids":[],"new_conversation":false,"continuation":null,)"
    R"("answer":null,"decision":null,"resolved_by":null,"expires_at":"2024-05-02T09:30:00Z",)"
    R"("created_at":"2024-05-01T09:30:00Z","resolved_at":null})";

inline const std::string kWorkflowAsk =
    R"({"workflow_id":"f1","run_id":"wr1","step_id":"approve","attempt":-1,"answerers":["u2","u3"],)"
    R"("details":{"amount":12},"files":[{"file_id":"f1"},"x"],"review":"draft text","review_schema":null,)"
    R"("value":["edited"],"edited":true,"test":false,"items":{"values":[{"n":1},2],"label":"n","edit":["n"],)"
    R"("schema":{"type":"object"},"decisions":[{"verdict":"edited","value":{"n":3},"option":"Keep"},)"
    R"({"verdict":"rejected","value":null}],"options":[{"label":"Keep","adds_to":"/board.rux-board.yaml",)"
    R"("column":"Done"}]},"options":[{"label":"Yes"}],"reminded_at":"2024-05-01T10:30:00Z"})";

inline const std::string kActivationAsk =
    R"({"target":"app","target_id":"ap1","version":"abc","previous_version":"abb","version_number":7,)"
    R"("previous_version_number":6,"name":{"en":"Notes","de":"Notizen","fr":"Notes","es":"Notas",)"
    R"("it":"Note","hu":"","el":""},"needs_admin":["egress"],"reach":[{"kind":"egress",)"
    R"("value":"api.example.org"}],"changes":{"added":4294967295,"removed":0,"modified":2},"superseded":true})";

inline const std::string kAskFull =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"k2","kind":"approval","status":"answered",)"
    R"("agent_id":"a1","acting_for":{"type":"service_identity","id":"s1"},"user_id":"u2",)"
    R"("conversation_id":"c2","message_id":"m2","source_conversation_id":"c1","run_id":"r1","chain_id":"ch1",)"
    R"("text":"Approve?","options":["Yes","No"],"change_set_id":"cs1","channel_id":"chan1",)"
    R"("file_ids":["f1"],"new_conversation":true,"continuation":{"conversation_id":"c1","turn_agent":null,)"
    R"("model":"claude","principal_type":"service_identity","api_key_id":"key1","fail_on_expiry":true},)"
    R"("answer":"Yes","decision":"approved","resolved_by":{"type":"user","id":"u2"},)"
    R"("expires_at":"2024-05-02T09:30:00Z","created_at":"2024-05-01T09:30:00Z",)"
    R"("resolved_at":"2024-05-01T09:45:00Z","workflow":)" +
    kWorkflowAsk + R"(,"activation":)" + kActivationAsk + "}";

inline const std::string kAgentMute =
    R"({"organisation_id":"o1","user_id":"u1","workspace_id":"w1","agent_id":"a1","muted_at":"2024-05-01T09:30:00Z"})";

// --- files ------------------------------------------------------------------------------------

inline const std::string kVersionScanning =
    R"({"organisation_id":"o1","file_id":"f1","version":1,"id":"v1","object_key":"orgs/o1/files/f1/v1",)"
    R"("size_bytes":-1,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
    R"("content_type":"text/plain","declared_type":null,"source":"upload","source_app":null,)"
    R"("restored_from":null,"author_id":"u1","author_kind":"user","scan_status":"scanning",)"
    R"("scan_detail":null,"scanned_at":null,"engine_version":null,"dimensions":null,)"
    R"("created_at":"2024-05-01T09:30:00Z"})";
inline const std::string kVersionRestored =
    R"({"organisation_id":"o1","file_id":"f1","version":3,"id":"v3","object_key":"orgs/o1/files/f1/v3",)"
    R"("size_bytes":1048576,"sha256":"00","content_type":"image/png","declared_type":"image/png",)"
    R"("source":"app","source_app":"ap1","restored_from":2,"author_id":"a1","author_kind":"agent",)"
    R"("scan_status":"clean","scan_detail":"no threats","scanned_at":"2024-05-01T09:31:00Z",)"
    R"("engine_version":"1.2","dimensions":{"width":640,"height":480},"created_at":"2024-05-01T09:32:00Z"})";
inline const std::string kPendingScan =
    R"({"organisation_id":"o1","workspace_id":"w1","file_id":"f1","version":2,"version_id":"v2",)"
    R"("created_at":"2024-05-01T09:30:00Z"})";
inline const std::string kTrash =
    R"({"organisation_id":"o1","workspace_id":"w1","trashed_at":"2025-03-01T09:30:00Z","id":"d1",)"
    R"("kind":"folder","name":"Old","original_parent_id":"root","trashed_by":"u1",)"
    R"("purge_after":"2025-03-04T23:30:00Z"})";
inline const std::string kFolderMounted =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"d1","parent_id":"root","name":"Shared",)"
    R"("source":"drive","connection_id":"c1","status":"trashed","trashed_at":"2025-03-01T09:30:00Z",)"
    R"("trashed_by":"u1","revision":3,"created_by":"u1","created_at":"2025-01-01T00:00:00Z",)"
    R"("updated_at":"2025-03-01T09:30:00.500Z"})";
inline const std::string kFolderPlain =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"d2","parent_id":"d1","name":"Plans","source":"local",)"
    R"("connection_id":null,"status":"active","trashed_at":null,"trashed_by":null,"revision":0,"created_by":"u1",)"
    R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"})";
inline const std::string kFileServed =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"f1","parent_id":"d1","name":"Plan.md","status":"active",)"
    R"("current_version":4,"current_version_id":"v4","served_version":3,"served_version_id":"v3",)"
    R"("size_bytes":18446744073709551615,"content_type":"text/markdown","scan_status":"scanning","revision":7,)"
    R"("trashed_at":null,"trashed_by":null,"created_by":"u1","created_at":"2025-01-01T00:00:00Z",)"
    R"("updated_at":"2025-02-01T00:00:00.000001Z","updated_by":"u2"})";
inline const std::string kFileTrashed =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"f2","parent_id":"root","name":"x","status":"trashed",)"
    R"("current_version":-1,"current_version_id":"v0","served_version":null,"served_version_id":null,)"
    R"("size_bytes":0,"content_type":"application/octet-stream","scan_status":"infected","revision":0,)"
    R"("trashed_at":"2025-03-01T09:30:00Z","trashed_by":"u1","created_by":"u1",)"
    R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-03-01T09:30:00Z","updated_by":"u1"})";
inline const std::string kPendingObject =
    R"({"object_key":"orgs/o1/files/f1/v9","organisation_id":"o1","created_at":"2025-06-01T00:10:00Z"})";
inline const std::string kEntryFolder =
    R"({"organisation_id":"o1","workspace_id":"w1","parent_id":"root","kind":"folder","name_key":"reports",)"
    R"("id":"d1","name":"Reports","size_bytes":null,"content_type":null,"scan_status":null,)"
    R"("has_served_version":null,"current_version":null,"updated_at":"2025-03-01T09:30:00Z","updated_by":null})";
inline const std::string kEntryFile =
    R"({"organisation_id":"o1","workspace_id":"w1","parent_id":"d1","kind":"file",)"
    R"("name_key":"annual-report_2024.pdf","id":"f1","name":"Annual-Report_2024.pdf","size_bytes":2048,)"
    R"("content_type":"application/pdf","scan_status":"infected","has_served_version":false,)"
    R"("current_version":-1,"updated_at":"2025-03-01T09:30:00Z","updated_by":"u1"})";

// --- people -----------------------------------------------------------------------------------

inline const std::string kParticipant =
    R"({"organisation_id":"o1","conversation_id":"c1","workspace_id":"","participant_type":"user","id":"u1",)"
    R"("state":"active","added_by":null,"joined_at":"2024-05-01T09:30:00Z","last_read":null,"notify":null,)"
    R"("pinned":false,"last_read_at":null,"archived_at":null,"updated_at":"2024-05-01T09:30:00Z"})";
inline const std::string kParticipantNewPosts =
    R"({"organisation_id":"o1","conversation_id":"c1","workspace_id":"w1","participant_type":"agent",)"
    R"("id":"a1","state":"revoked","added_by":"u1","joined_at":"2024-05-01T09:30:00Z","last_read":12,)"
    R"("notify":"mentions","notify_new_posts":true,"pinned":true,"last_read_at":"2024-05-01T09:40:00Z",)"
    R"("archived_at":"2024-05-01T09:50:00Z","updated_at":"2024-05-01T09:50:00Z"})";
inline const std::string kNotification =
    R"({"organisation_id":"o1","user_id":"u1","id":"n1","kind":"mention","workspace_id":"w1",)"
    R"("conversation_id":"c1","channel_id":null,"message_id":"m1","message_seq":4,"actor":"user:u2",)"
    R"("subject":null,"ask_id":null,"reply":true,"created_at":"2024-05-01T09:30:00Z","deliver_at":null,)"
    R"("expires_at":"2024-07-30T09:30:00Z","read_at":null,"emailed_at":"2024-05-01T10:00:00Z","workflow":null})";
inline const std::string kNotificationFlow =
    R"({"organisation_id":"o1","user_id":"u1","id":"n2","kind":"workflow_paused","workspace_id":"w1",)"
    R"("conversation_id":null,"channel_id":null,"message_id":null,"message_seq":null,"actor":null,)"
    R"("subject":null,"ask_id":null,"created_at":"2024-05-01T09:30:00Z","deliver_at":"2024-05-01T10:00:00Z",)"
    R"("expires_at":"2024-07-30T09:30:00Z","read_at":"2024-05-01T11:00:00Z","emailed_at":null,)"
    R"("workflow":{"workflow_id":"f1","trigger_id":"t1","run_id":"r1","run_at":"2024-05-01T09:29:00Z",)"
    R"("failure_code":null,"paused_reason":"budget","count":4294967295}})";
inline const std::string kPushWeb =
    R"({"organisation_id":"o1","user_id":"u1","id":"0123456789abcdef0123456789abcdef","kind":"web_push",)"
    R"("endpoint":"sealed-endpoint","p256dh":"BPk","auth":"sealed-auth","kinds":["ask","mention"],)"
    R"("locale":"de","user_agent":"Mozilla/5.0","created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:31:00Z","last_success_at":"2024-05-01T09:32:00Z","failures":3})";
inline const std::string kPushFcm =
    R"({"organisation_id":"o1","user_id":"u1","id":"fedcba9876543210fedcba9876543210","kind":"fcm",)"
    R"("endpoint":"sealed-token","kinds":[],"locale":"en","created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00Z","failures":0})";
inline const std::string kDataExport =
    R"({"organisation_id":"o1","id":"e1","subject_user_id":"u2","requested_by":"u1","job_id":"j1",)"
    R"("status":"ready","object_key":"exports/o1/e1.zip","size_bytes":9223372036854775807,"locale":"fr",)"
    R"("created_at":"2024-05-01T09:30:00Z","completed_at":"2024-05-01T09:35:00Z",)"
    R"("expires_at":"2024-05-08T09:35:00Z","downloaded_at":null})";
inline const std::string kAudit =
    R"({"organisation_id":"o1","occurred_at":"2024-05-01T09:30:00.123Z","event_id":"ev1",)"
    R"("subject":"rux.events.v1.workspace_member.added","actor_type":"platform_admin","actor_user_id":"u1",)"
    R"("workspace_id":"w1","conversation_id":null,"target_type":"user","target_id":"u2",)"
    R"("envelope":[10,0,255,3],"retention":{"secs":7776000,"nanos":0}})";


template <>
struct StoredTexts<ConversationRecord> {
  static std::vector<std::string> texts() { return {kConversationMinimal, kConversationFull, kConversationOrigins}; }
};

template <>
struct StoredTexts<ChatOrigin> {
  static std::vector<std::string> texts() { return {R"({"platform":"teams","binding_id":"b1","channel_name":"General"})", R"({"platform":"slack"})"}; }
};

template <>
struct StoredTexts<ReplyStats> {
  static std::vector<std::string> texts() { return {R"({"through_seq":3,"opened":true,"count":2,"last_at":"2024-05-01T09:31:00Z","last_by":{"type":"agent","id":"a1"},"recent_authors":["agent:a1"]})", R"({"through_seq":-1,"opened":false,"count":0})"}; }
};

template <>
struct StoredTexts<StoredMessage> {
  static std::vector<std::string> texts() { return {kStoredMessage}; }
};

template <>
struct StoredTexts<ForkRecord> {
  static std::vector<std::string> texts() { return {kForkShown, kForkHidden}; }
};

template <>
struct StoredTexts<ForkTail> {
  static std::vector<std::string> texts() { return {kForkTail}; }
};

template <>
struct StoredTexts<FeedbackRecord> {
  static std::vector<std::string> texts() { return {kFeedback}; }
};

template <>
struct StoredTexts<ChatMessage> {
  static std::vector<std::string> texts() { return {kChatMinimal, kChatFull, kChatViews}; }
};

template <>
struct StoredTexts<ActorRef> {
  static std::vector<std::string> texts() { return {R"({"type":"platform_user","id":"U1"})"}; }
};

template <>
struct StoredTexts<FileRef> {
  static std::vector<std::string> texts() { return {R"({"file_id":"f1","version":-3,"name":"a.md","path":"/a.md","workspace_id":"w2"})", R"({"file_id":"f1","name":"a.md"})"}; }
};

template <>
struct StoredTexts<MessageQuote> {
  static std::vector<std::string> texts() { return {R"({"message_id":"m0","author":{"type":"user","id":"u2"},"author_name":"Bo","created_at":"2025-03-01T09:00:00Z","excerpt":"hello","deleted":true})", R"({"message_id":"m0"})"}; }
};

template <>
struct StoredTexts<ChatThinking> {
  static std::vector<std::string> texts() { return {R"({"text":"hmm","before_part":1,"duration_ms":5})", R"({"text":"","before_part":0})"}; }
};

template <>
struct StoredTexts<PlatformMemberRecord> {
  static std::vector<std::string> texts() { return {kPlatformMember, kPlatformMemberGone}; }
};

template <>
struct StoredTexts<ChatTarget> {
  static std::vector<std::string> texts() { return {kChatTarget, R"({"platform":"slack","installation_id":"i","platform_workspace_id":"T","channel_id":"C","thread_root":null,"teams_service_url":null})"}; }
};

template <>
struct StoredTexts<MessageContext> {
  static std::vector<std::string> texts() { return {R"({"organisation_id":"o2","user_id":"u3"})", "{}"}; }
};

template <>
struct StoredTexts<QueuedMessageRecord> {
  static std::vector<std::string> texts() { return {kQueuedMinimal, kQueuedFull}; }
};

template <>
struct StoredTexts<QueuedMessage> {
  static std::vector<std::string> texts() { return {kQueuedView}; }
};

template <>
struct StoredTexts<AskRecord> {
  static std::vector<std::string> texts() { return {kAskMinimal, kAskFull}; }
};

template <>
struct StoredTexts<WorkflowAsk> {
  static std::vector<std::string> texts() { return {kWorkflowAsk, R"({"workflow_id":"f1","run_id":"r","step_id":"s","attempt":0,"answerers":[],"details":null,"files":[],"review":null,"review_schema":null,"value":null,"edited":false,"test":true})"}; }
};

template <>
struct StoredTexts<AskItemList> {
  static std::vector<std::string> texts() { return {R"({"values":[],"label":null,"edit":[],"schema":null,"decisions":[]})"}; }
};

template <>
struct StoredTexts<ItemDecision> {
  static std::vector<std::string> texts() { return {R"({"verdict":"approved","value":{"n":1},"option":"Keep"})", R"({"verdict":"rejected","value":null})"}; }
};

template <>
struct StoredTexts<AskOptionEffect> {
  static std::vector<std::string> texts() { return {R"({"label":"Keep","adds_to":"/b.rux-board.yaml","column":"Done"})", R"({"label":"Yes"})"}; }
};

template <>
struct StoredTexts<ActivationAsk> {
  static std::vector<std::string> texts() { return {kActivationAsk, R"({"target":"flow","target_id":"f","version":"v","needs_admin":[],"reach":[],"changes":{"added":0,"removed":0,"modified":0},"superseded":false})"}; }
};

template <>
struct StoredTexts<LocalisedText> {
  static std::vector<std::string> texts() { return {R"({"en":"Notes","de":"Notizen","fr":"Notes","es":"Notas","it":"Note","hu":"Jegyzetek","el":""})"}; }
};

template <>
struct StoredTexts<ActivationChanges> {
  static std::vector<std::string> texts() { return {R"({"added":4294967295,"removed":0,"modified":2})"}; }
};

template <>
struct StoredTexts<AskContinuation> {
  static std::vector<std::string> texts() { return {R"({"conversation_id":"c1","turn_agent":"a1","model":"m","principal_type":"service_identity","api_key_id":"k","fail_on_expiry":true})", R"({"conversation_id":"c1","turn_agent":null,"model":"m","principal_type":"user","api_key_id":null,"fail_on_expiry":false})"}; }
};

template <>
struct StoredTexts<AgentMuteRecord> {
  static std::vector<std::string> texts() { return {kAgentMute}; }
};

template <>
struct StoredTexts<FileVersionRecord> {
  static std::vector<std::string> texts() { return {kVersionScanning, kVersionRestored}; }
};

template <>
struct StoredTexts<FolderRecord> {
  static std::vector<std::string> texts() { return {kFolderMounted, kFolderPlain}; }
};

template <>
struct StoredTexts<FileRecord> {
  static std::vector<std::string> texts() { return {kFileServed, kFileTrashed}; }
};

template <>
struct StoredTexts<PendingScan> {
  static std::vector<std::string> texts() { return {kPendingScan}; }
};

template <>
struct StoredTexts<TrashRecord> {
  static std::vector<std::string> texts() { return {kTrash}; }
};

template <>
struct StoredTexts<PendingObject> {
  static std::vector<std::string> texts() { return {kPendingObject}; }
};

template <>
struct StoredTexts<EntryRow> {
  static std::vector<std::string> texts() { return {kEntryFolder, kEntryFile}; }
};

template <>
struct StoredTexts<NotificationRecord> {
  static std::vector<std::string> texts() { return {kNotification, kNotificationFlow}; }
};

template <>
struct StoredTexts<WorkflowNotice> {
  static std::vector<std::string> texts() { return {R"({"workflow_id":"f1","trigger_id":"t1","run_id":null,"run_at":null,"failure_code":"timeout","paused_reason":null,"count":1})"}; }
};

template <>
struct StoredTexts<PushSubscriptionRecord> {
  static std::vector<std::string> texts() { return {kPushWeb, kPushFcm}; }
};

template <>
struct StoredTexts<DataExportRecord> {
  static std::vector<std::string> texts() { return {kDataExport}; }
};

template <>
struct StoredTexts<AuditRecord> {
  static std::vector<std::string> texts() { return {kAudit}; }
};

}  // namespace rux::testing
