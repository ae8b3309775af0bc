// The answer writers of the conversation views and run events, each case the object a
// client reads (keys sorted, as every answer writes them) with the API's key aliasing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>

#include "base/json_writer.hpp"
#include "core/domain/conversations/run_events.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/views.hpp"
#include "core/identity/principal.hpp"

namespace rux {
namespace {

constexpr Timestamp kAt{1'800'000'000, 0};  // 2027-01-15T08:00:00Z

std::optional<std::string_view> alias(std::string_view key) {
  if (key == "workspace_id") return "space_id";
  if (key == "source_workspace_id") return "source_space_id";
  return std::nullopt;
}

std::string sorted(const boost::json::value& v) { return to_json_text(v, KeyOrder::Sorted); }

QueuedMessageRecord queued(const char* id, std::int64_t position) {
  QueuedMessageRecord r;
  r.id = id;
  r.organisation_id = "o1";
  r.conversation_id = "c1";
  r.author_id = "u1";
  r.text = "hi";
  r.position = position;
  r.version = 1;
  r.created_at = r.updated_at = kAt;
  return r;
}

TEST(ConversationWriters, WriteTheirKeysAndOnlyTheSetOnes) {
  ChatMessage minimal;
  minimal.id = "m1";
  minimal.created_at = kAt;

  ChatMessage linked = minimal;
  linked.role = ChatRole::Assistant;
  linked.file_links = {FileRef{.file_id = "f1", .version = 3, .name = "a.md", .path = "/a.md", .workspace_id = "w2"}};
  linked.quote = MessageQuote{"m0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
  linked.feedback = Feedback::Down;
  linked.created_at = Timestamp{1'800'000'000, 500'000'000};

  ChatMessage tool = minimal;
  tool.role = ChatRole::Assistant;
  ToolCallPart open;
  open.id = "t1";
  open.name = "open";
  open.input = boost::json::parse(R"({"workspace_id":"w9"})");
  open.view = ToolView{PageView{.app_id = "a", .ui = "u", .source_workspace_id = "w3", .version_id = "v",
                                .instance_id = "i", .result = boost::json::parse(R"({"workspace_id":1})")}};
  ToolCallPart edit;
  edit.id = "t2";
  edit.name = "edit";
  edit.status = ToolCallStatus::Error;
  edit.view = ToolView{DiffView{.path = "p", .created = false, .hunks = {}, .omitted_lines = 0}};
  tool.parts = {open, edit};
  tool.reactions = {ReactionSummary{.emoji = "x", .participants = {}}};
  tool.created_at = Timestamp{1'800'000'000, 100};

  ChatMessage quoting = minimal;
  quoting.quote = MessageQuote{"m0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};
  ChatThinking thought;
  thought.text = "t";
  quoting.thinking = {thought};

  ConversationRecord bare;
  bare.id = "c1";
  bare.organisation_id = "o1";
  bare.user_id = "u1";
  bare.title = "T";
  bare.created_at = bare.updated_at = kAt;
  bare.visibility = "shared";  // not a keyword of the three

  QueuedMessageRecord full = queued("q2", 4);
  full.mentions = {"agent:a1"};
  full.quote = "m9";
  full.attachments = {ChatAttachment{"f1", "a.txt"}};
  full.model = "claude-haiku-5-5";
  full.follow_up_of = "m8";
  full.resume_ask_id = "ask1";

  ReplyPreview preview;
  preview.message_id = "m1";
  preview.created_at = kAt;
  preview.excerpt = "e";
  preview.text = "t";

  struct Case {
    const char* what;
    boost::json::value written;
    const char* want;
  };
  const Case cases[] = {
      {"a user message with only id, role and time", minimal.serialize_response(&alias),
       R"({"created_at":"2027-01-15T08:00:00Z","id":"m1","parts":[],"role":"user"})"},
      {"a file link carries both space keys; a quote not deleted has no deleted key", linked.serialize_response(&alias),
       R"({"created_at":"2027-01-15T08:00:00.500Z","feedback":"down","file_links":[{"file_id":"f1","name":"a.md",)"
       R"("path":"/a.md","space_id":"w2","version":3,"workspace_id":"w2"}],"id":"m1","parts":[],)"
       R"("quote":{"message_id":"m0"},"role":"assistant"})"},
      {"free JSON keeps its keys; a diff writes created, hunks and omitted lines; an empty reaction list stays",
       tool.serialize_response(&alias),
       R"({"created_at":"2027-01-15T08:00:00.000000100Z","id":"m1","parts":[{"id":"t1","input":{"workspace_id":"w9"},)"
       R"("name":"open","status":"ok","type":"tool_call","view":{"app_id":"a","instance_id":"i","kind":"page",)"
       R"("result":{"workspace_id":1},"source_space_id":"w3","source_workspace_id":"w3","ui":"u","version_id":"v"}},)"
       R"({"id":"t2","input":null,"name":"edit","status":"error","type":"tool_call","view":{"created":false,"hunks":[],)"
       R"("kind":"diff","omitted_lines":0,"path":"p"}}],"reactions":[{"emoji":"x","participants":[]}],"role":"assistant"})"},
      {"a deleted quote carries its id and deleted only; thinking without a duration has none",
       quoting.serialize_response(&alias),
       R"({"created_at":"2027-01-15T08:00:00Z","id":"m1","parts":[],"quote":{"deleted":true,"message_id":"m0"},)"
       R"("role":"user","thinking":[{"before_part":0,"text":"t"}]})"},
      {"a conversation without a space, of an unknown visibility", conversation_json(conversation_view(bare), &alias),
       R"({"created_at":"2027-01-15T08:00:00Z","id":"c1","pinned":false,"space_id":"","title":"T",)"
       R"("updated_at":"2027-01-15T08:00:00Z","visibility":"private","workspace_id":""})"},
      {"a queue without a pause, its message without mentions",
       queue_state_json(queue_state_view({queued("q1", 0)}, std::nullopt), &alias),
       R"({"items":[{"attachments":[],"author_id":"u1","conversation_id":"c1","created_at":"2027-01-15T08:00:00Z",)"
       R"("id":"q1","position":0,"source":"web","text":"hi","updated_at":"2027-01-15T08:00:00Z","version":1}],"paused":false})"},
      {"a stopped queue; a message with every optional key",
       queue_state_json(queue_state_view({full}, QueuePauseReason::Stopped), &alias),
       R"({"items":[{"attachments":[{"file_id":"f1","name":"a.txt"}],"author_id":"u1","conversation_id":"c1",)"
       R"("created_at":"2027-01-15T08:00:00Z","follow_up_of":"m8","id":"q2","mentions":["agent:a1"],)"
       R"("model":"claude-haiku-5-5","position":4,"quote":{"message_id":"m9"},"resumes_ask_id":"ask1","source":"web",)"
       R"("text":"hi","updated_at":"2027-01-15T08:00:00Z","version":1}],"paused":true,"paused_reason":"stopped"})"},
      {"a preview not cut", reply_preview_json(preview, &alias),
       R"({"created_at":"2027-01-15T08:00:00Z","excerpt":"e","message_id":"m1","text":"t"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.written), c.want) << c.what;
}

TEST(ConversationWriters, DetailLeavesOutWhatIsNotSet) {
  ConversationRecord record;
  record.id = "c1";
  record.title = "T";
  record.workspace_id = "w1";
  record.created_at = record.updated_at = kAt;
  ConversationDetail detail{.conversation = conversation_view(record), .messages = {}, .active_run_id = {},
                            .queue = {}, .stream_seq = {}, .mirror = {}};
  const std::string text = sorted(conversation_detail_json(detail, &alias));
  EXPECT_EQ(text,
            R"({"conversation":{"created_at":"2027-01-15T08:00:00Z","id":"c1","pinned":false,"space_id":"w1","title":"T",)"
            R"("updated_at":"2027-01-15T08:00:00Z","visibility":"private","workspace_id":"w1"},"messages":[],)"
            R"("queue":{"items":[],"paused":false}})");
}

TEST(RunEventWriters, WriteTheStreamDataOfEachPayload) {
  AppInstance app;
  app.id = "ai1";
  app.app_id = "a1";
  app.name = LocalisedText{"Board", "Tafel", "Tableau", "Tablero", "Tavola", "", ""};
  app.owner = AppInstanceOwner::Workspace;
  app.state = AppInstanceState::Running;
  app.access = AppAccess::Write;
  app.frontend = AppFrontend::Page;
  app.snapshot_hash = "h";
  app.started_at = app.last_active_at = kAt;
  AppProcessStatus running;
  running.id = "p1";
  running.state = AppProcessState::Running;
  running.progress = std::numeric_limits<double>::quiet_NaN();
  AppProcessStatus ready;
  ready.id = "p2";
  ready.state = AppProcessState::Ready;
  ready.ports = {8080};
  app.status.processes = {running, ready};

  FileProblem problem;
  problem.line = 3;
  problem.path = "on";
  problem.code = "c";
  problem.message = "m";
  FileCheck check;
  check.valid = false;
  check.problems = {problem};
  check.reference.page = "flows";

  AgentToolResult bare_result;
  bare_result.id = "t1";
  bare_result.summary = "s";
  AgentToolResult full_result = bare_result;
  full_result.invalidates = {InvalidatedResource::Files};
  full_result.files = {FileRef{"f", std::nullopt, "n", std::nullopt, "w"}};
  full_result.sources = {WebSource{"https://a.example", ""}};
  AgentSandboxStatus sandbox;
  sandbox.state = SandboxState::Ready;
  AgentChangesSaved saved;
  saved.checkpoint = 2;
  saved.files = {SandboxSavedFile{"f.yaml", "f", "v", SandboxChange::Created, check}};

  struct Case {
    const char* what;
    AgentStreamEvent event;
    const char* want;
  };
  const Case cases[] = {
      {"a tool result without files, view or sources", bare_result,
       R"({"id":"t1","invalidates":[],"status":"ok","summary":"s"})"},
      {"a tool result's file carries both space keys", full_result,
       R"({"files":[{"file_id":"f","name":"n","space_id":"w","workspace_id":"w"}],"id":"t1","invalidates":["files"],)"
       R"("sources":[{"title":"","url":"https://a.example"}],"status":"ok","summary":"s"})"},
      {"a sandbox status without a reason writes null", sandbox,
       R"({"reason":null,"state":"ready"})"},
      {"a progress event's data keeps its keys",
       AgentToolProgress{.tool_use_id = "t1", .event = "stdout", .data = boost::json::parse(R"({"workspace_id":"w"})")},
       R"({"data":{"workspace_id":"w"},"event":"stdout","tool_use_id":"t1"})"},
      {"an app: no empty late languages, a progress that is not finite is null, no progress no key",
       AgentAppStatus{app},
       R"({"access":"write","app_id":"a1","frontend":"page","id":"ai1","last_active_at":"2027-01-15T08:00:00Z",)"
       R"("name":{"de":"Tafel","en":"Board","es":"Tablero","fr":"Tableau","it":"Tavola"},"owner":"workspace",)"
       R"("snapshot_hash":"h","started_at":"2027-01-15T08:00:00Z","state":"running","status":{"processes":[)"
       R"({"id":"p1","ports":[],"progress":null,"restarts":0,"state":"running"},)"
       R"({"id":"p2","ports":[8080],"restarts":0,"state":"ready"}]}})"},
      {"a saved file's check has no path changes but its reference", saved,
       R"({"checkpoint":2,"files":[{"change":"created","check":{"kind":"workflow","problems":[{"code":"c","line":3,)"
       R"("message":"m","path":"on","severity":"error"}],"reference":{"page":"flows"},"valid":false},"file_id":"f",)"
       R"("path":"f.yaml","version_id":"v"}],"skipped":[]})"},
      {"the error", AgentError{"model_error", "m"}, R"({"code":"model_error","message":"m"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(stream_event_data_json(c.event, &alias)), c.want) << c.what;

  ChatMessage done;
  done.id = "m1";
  done.created_at = kAt;
  EXPECT_EQ(sorted(stream_event_json(AgentDone{done}, &alias)),
            R"({"data":{"message":{"created_at":"2027-01-15T08:00:00Z","id":"m1","parts":[],"role":"user"}},"event":"done"})");
}

}  // namespace
}  // namespace rux

namespace rux {
namespace {

ParticipantRecord participant(ParticipantType type, const char* id, std::int64_t joined) {
  ParticipantRecord p = new_participant_record("o1", "c1", "w1", type, id, std::nullopt, kAt.plus_seconds(joined));
  return p;
}

TEST(ConversationViewFor, AddsTheCallersParticipation) {
  ConversationRecord record;
  record.id = "c1";
  record.organisation_id = "o1";
  record.user_id = "u1";
  record.workspace_id = "w1";
  record.visibility = "private";
  record.message_count = 5;
  record.created_at = record.updated_at = kAt;
  record.reply_stats = ReplyStats{};
  record.reply_stats->count = 4;
  record.reply_stats->recent_authors = std::vector<std::string>{"agent:rux", "user:ana"};

  ParticipantRecord ana = participant(ParticipantType::User, "ana", 5);
  ana.last_read = 1;
  ana.pinned = true;
  std::vector<ParticipantRecord> records = {participant(ParticipantType::Agent, "rux", 9), ana,
                                            participant(ParticipantType::User, "bob", 1),
                                            participant(ParticipantType::User, "u1", 0)};
  const ConversationPeople people = build_conversation_people(record, records);

  Principal caller;
  caller.user.id = "ana";
  caller.user.organisation_id = "o1";
  const ConversationView view = conversation_view_for(caller, record, people);
  EXPECT_EQ(view.kind, ConversationKind::Group);
  EXPECT_EQ(view.peer_key, std::nullopt);
  // The writers first, latest first; then the others as they joined.
  EXPECT_EQ(view.participant_keys, (std::vector<std::string>{"agent:rux", "user:u1", "user:bob"}));
  EXPECT_EQ(view.answer_mode, AnswerMode::Mentions);
  EXPECT_EQ(view.can_post, true);
  EXPECT_EQ(view.status, ConversationStatus::Open);
  EXPECT_EQ(view.pinned, true);  // not the owner: the own pin
  EXPECT_EQ(view.last_read, 1);
  EXPECT_EQ(view.unread_count, 3);
  EXPECT_EQ(view.mentioned, false);
  EXPECT_EQ(view.reply_count, 4);

  // A caller who never read has every message unread; the owner keeps the record's pin.
  caller.user.id = "u1";
  const ConversationView owner = conversation_view_for(caller, record, people);
  EXPECT_EQ(owner.unread_count, 5);
  EXPECT_EQ(owner.pinned, false);
  EXPECT_EQ(owner.last_read, std::nullopt);
}

}  // namespace
}  // namespace rux
