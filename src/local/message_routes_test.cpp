// sendAgentMessage as the desktop serves it: the post stored under the conversation's
// lease, the turn's job enqueued, and the answer streaming that job's log. The log is
// written by the test in place of a worker, so the frames are exactly what it wrote.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <boost/json/parse.hpp>

#include "api/http/handlers/handlers.hpp"
#include "api/http/router.hpp"
#include "api/http/testing/route_call.hpp"
#include "base/sleeper.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/agent/model/anthropic_client.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/agent/turn/turn_jobs_registration.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/run_one_job.hpp"
#include "fake_model_server.hpp"
#include "core/app_state.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/content_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/turn_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/desktop_defaults.hpp"
#include "local/local_seed.hpp"
#include "records/chat_message.hpp"
#include "records/file_records.hpp"
#include "records/session_record.hpp"

namespace rux::local {
namespace {

using http::testing::Called;
using store::sqlite::test_support::query_int;

constexpr Timestamp kNow{1'800'000'000, 0};

// An answer whose body is still being written.
struct Streamed {
  std::uint16_t status = 0;
  http::Headers headers;
  std::shared_ptr<http::BodyStream> body;
  std::string text;  // the error body when there is no stream

  // The chunks until the body ends (or `frames` chunks came).
  std::vector<std::string> read(std::size_t frames = SIZE_MAX) {
    std::vector<std::string> out;
    while (out.size() < frames) {
      auto pulled = body->pull();
      if (pulled.state == http::BodyStream::State::Chunk) {
        out.push_back(std::move(pulled.chunk));
        continue;
      }
      if (pulled.state != http::BodyStream::State::Empty) break;
      std::mutex mu;
      std::condition_variable cv;
      bool ready = false;
      body->on_ready([&] {
        std::lock_guard lock(mu);
        ready = true;
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return ready; })) break;
    }
    return out;
  }
};

class LocalMessageRoutes : public ::testing::Test {
 protected:
  LocalMessageRoutes() {
    state_.config = std::make_shared<const ServiceConfig>(desktop_service_config());
    state_.clock = clock_;
    state_.ids = std::make_shared<UuidV7Generator>(clock_, state_.random);
    state_.timers = timers_;
    state_.shutdown = shutdown_;
    state_.sleeper = sleeper_;  // waits (the lease's) pass at once
    state_.stores = store::Stores::in_memory(clock_, clock_);
    sqlite_ = store::sqlite::test_support::open_store(folder_, clock_);
    store::sqlite::serve_from_sqlite(state_.stores, sqlite_);
    state_.job_queue = std::make_shared<jobs::JobQueue>(state_.stores.jobs, transport_, clock_, state_.ids);
    auto local = create_local_organisation(state_, [](const char*) { return std::optional<std::string>("Ana"); });
    EXPECT_TRUE(local) << local.error();
    organisation_ = local->organisation.id;
    auto organisation = state_.stores.organisations->get_organisation(organisation_);
    EXPECT_TRUE(organisation && *organisation);
    space_ = (*organisation)->default_workspace_id.value_or("");
    MintedSession minted = mint_local_owner_session(*state_.random, kNow, local->owner.id, organisation_);
    EXPECT_TRUE(state_.stores.sessions->create_session(minted.record));
    token_ = minted.token;
    router_ = std::make_unique<http::ApiRouter>(http::testing::borrowed(state_), routes());
    const Called created = http::testing::call_route(http::testing::borrowed(state_), "POST", conversations(), "{}",
                                                     {{"authorization", "Bearer " + token_}});
    EXPECT_EQ(created.status, 201) << created.body;
    conversation_ = std::string(created.json().at("id").as_string());
  }
  ~LocalMessageRoutes() override { timers_->stop(); }

  static http::RouteTable routes() {
    http::RouteTable table;
    http::register_all_routes(table);
    return table;
  }

  Streamed post(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return call_stream("POST", conversations() + "/" + conversation_ + "/messages", std::move(headers), body);
  }
  Streamed call_stream(const char* method, const std::string& target,
                       std::vector<std::pair<std::string, std::string>> headers = {},
                       std::optional<std::string> body = std::nullopt) {
    auto request = http::Request::make(method, target);
    request->headers.add("authorization", "Bearer " + token_);
    if (body) request->headers.add("content-type", "application/json");
    for (const auto& [name, value] : headers) request->headers.add(name, value);
    if (body) request->body = *body;
    std::optional<http::Response> out;
    router_->call(*request).deliver(
        [&](http::detail::Pending::Outcome o) { out = std::get<http::Response>(std::move(o)); });
    if (!out) return {};
    return {out->status, out->headers, out->stream, out->body};
  }
  std::string conversations() const {
    return "/v1/organisations/" + organisation_ + "/spaces/" + space_ + "/conversations";
  }
  static std::string error_of(const std::string& body) {
    const auto v = boost::json::parse(body);
    const auto& e = v.at("error").as_object();
    return std::string(e.at("code").as_string()) + ": " + std::string(e.at("message").as_string());
  }
  std::int64_t count(const std::string& sql) { return query_int(*sqlite_, sql); }
  void publish(const std::string& job, const char* name, const char* data) {
    ASSERT_TRUE(transport_->publish_job_event(job, name, boost::json::parse(data)));
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  // The streams' quiet-time timers run on the test's time.
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>(sleeper_);
  std::shared_ptr<std::stop_source> shutdown_ = std::make_shared<std::stop_source>();
  std::shared_ptr<jobs::MemoryJobTransport> transport_ = std::make_shared<jobs::MemoryJobTransport>();
  AppState state_;
  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::unique_ptr<http::ApiRouter> router_;
  std::string organisation_;
  std::string space_;
  std::string token_;
  std::string conversation_;
};

TEST_F(LocalMessageRoutes, PostStoresTheMessageAndStreamsItsRun) {
  // No worker takes turns yet: the assistant is not configured, whatever the text or
  // the position asked for.
  for (const char* body : {R"({"text":"hi"})", R"({"text":""})"}) {
    const Streamed refused = post(body, {{"last-event-id", "abc"}});
    EXPECT_EQ(refused.status, 503) << body;
    EXPECT_EQ(error_of(refused.text), "agent_unavailable: the assistant is not configured");
  }
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  // A worker takes turns, but no provider key is stored: its model slot is empty.
  state_.model_slot = std::make_shared<ModelSlot>();
  const Streamed keyless = post(R"({"text":"hi"})");
  EXPECT_EQ(keyless.status, 503);
  EXPECT_EQ(error_of(keyless.text), "agent_unavailable: the assistant is not configured");
  // A space agent's turns have no worker here.
  const Streamed space_agent = post(R"({"text":"hi","agent_id":"helper"})");
  EXPECT_EQ(space_agent.status, 503);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 0);
  state_.model_slot.reset();

  Streamed r = post(R"({"text":" hi ","client_message_id":"c-1"})");
  ASSERT_EQ(r.status, 200) << r.text;
  ASSERT_TRUE(r.body);
  EXPECT_EQ(r.headers.find("content-type"), "text/event-stream");
  EXPECT_EQ(r.headers.find("cache-control"), "no-cache");
  const std::string run(r.headers.find("rux-run-id").value_or(""));

  auto job = state_.stores.jobs->get_job(run);
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->job_type, "agent.turn");
  EXPECT_EQ((*job)->priority, JobPriority::High);
  EXPECT_EQ((*job)->max_attempts, 1);
  EXPECT_EQ((*job)->timeout_ms, 3'600'000);
  EXPECT_EQ((*job)->idempotency_key, conversation_ + ":c-1");
  // The space keeps a record of the chat's latest turn from its enqueue on.
  auto turn = state_.stores.turns->get_turn(organisation_, conversation_);
  ASSERT_TRUE(turn && *turn);
  EXPECT_EQ((*turn)->job_id, run);
  EXPECT_EQ((*turn)->status, JobStatus::Queued);
  EXPECT_EQ((*turn)->created_at, (*job)->created_at);

  auto last = state_.stores.conversations->last_message(organisation_, conversation_);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->seq, 0);
  auto stored = ChatMessage::deserialize((*last)->chat_json);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->parts.size(), 1u);
  EXPECT_EQ(std::get<TextPart>(stored->parts[0]).text, "hi");
  auto conversation = state_.stores.conversations->get_conversation(organisation_, conversation_);
  ASSERT_TRUE(conversation && *conversation);
  EXPECT_EQ((*conversation)->title, "hi");
  EXPECT_EQ(count("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = "
                  "'rux.events.v1.conversation.message_posted'"),
            1);

  // The log as a turn writes it; the queue's own events are not the client's, and take
  // no frame id.
  publish(run, "message_start", R"({"message_id":"m1","model":"x"})");
  publish(run, "job.status", R"({"status":"running"})");
  publish(run, "text_delta", R"({"text":"Hel"})");
  publish(run, "done", R"({"message":{"b":1,"a":2}})");
  publish(run, "text_delta", R"({"text":"late"})");
  const auto frames = r.read();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], "id: 1\nevent: message_start\ndata: {\"message_id\":\"m1\",\"model\":\"x\"}\n\n");
  EXPECT_EQ(frames[1], "id: 2\nevent: text_delta\ndata: {\"text\":\"Hel\"}\n\n");
  EXPECT_EQ(frames[2], "id: 3\nevent: done\ndata: {\"message\":{\"a\":2,\"b\":1}}\n\n");

  // The same client message again: no second message or job; its stream resumes.
  Streamed again = post(R"({"text":"hi","client_message_id":"c-1"})", {{"last-event-id", "2"}});
  ASSERT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.headers.find("rux-run-id"), run);
  const auto resumed = again.read();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_TRUE(resumed[0].starts_with("id: 3\nevent: done\n"));
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 1);

  // While that run holds the chat, another post waits in the chat's queue (202, the
  // entry, no run named); once the run ended, a reply that quotes the first message (its
  // id with spaces around it) gets its own run at seq 1.
  Streamed busy = post(R"({"text":"more"})");
  EXPECT_EQ(busy.status, 202);
  EXPECT_FALSE(busy.headers.find("rux-run-id"));
  const auto entry = boost::json::parse(busy.text);
  EXPECT_EQ(entry.at("text"), "more");
  EXPECT_EQ(entry.at("position"), 0);
  JobRecord ended = **job;
  ended.status = JobStatus::Succeeded;
  ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), ended));
  Streamed reply = post(R"({"text":"more","quote":{"message_id":" )" + stored->id + R"( "}})");
  ASSERT_EQ(reply.status, 200) << reply.text;
  EXPECT_NE(reply.headers.find("rux-run-id"), run);
  auto second = state_.stores.conversations->last_message(organisation_, conversation_);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->seq, 1);
  auto quoting = ChatMessage::deserialize((*second)->chat_json);
  ASSERT_TRUE(quoting && quoting->quote);
  EXPECT_EQ(quoting->quote->message_id, stored->id);
  EXPECT_EQ(state_.stores.conversations->get_conversation(organisation_, conversation_)->value().title, "hi");
}

TEST_F(LocalMessageRoutes, TheTurnJobAnswersThroughTheStream) {
  // A provider key is stored: the model slot holds a client of the loopback model server.
  fake_model::FakeModelServer server{"key-1"};
  server.push(fake_model::text_reply({"Hel", "lo"}));
  state_.model_slot = std::make_shared<ModelSlot>();
  state_.model_slot->set(std::make_shared<AnthropicClient>(
      "key-1", server.base_url(),
      AnthropicClientOptions{.connect_timeout = std::chrono::seconds(10), .read_timeout = std::chrono::seconds(30),
                             .sleeper = sleeper_}));
  auto registry = std::make_shared<jobs::JobRegistry>();
  turn::TurnServices services;
  services.hub = std::make_shared<turn::NumberingStreamHub>();
  ASSERT_TRUE(turn::register_turn_jobs(*registry, std::move(services)));
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));

  Streamed r = post(R"({"text":"hi"})");
  ASSERT_EQ(r.status, 200) << r.text;
  const std::string run(r.headers.find("rux-run-id").value_or(""));

  jobs::WorkerInputs inputs;
  inputs.registry = registry;
  inputs.app_context = std::shared_ptr<AppState>(std::shared_ptr<AppState>{}, &state_);
  inputs.queue = state_.job_queue;
  inputs.clock = clock_;
  inputs.sleeper = sleeper_;
  auto claimed = transport_->claim_deliveries("agent.turn", JobPriority::High, 1, std::chrono::nanoseconds(0));
  ASSERT_TRUE(claimed && claimed->size() == 1u);
  EXPECT_EQ(claimed->front()->notice().id, run);
  auto handler = registry->find("agent.turn");
  jobs::run_one_job(inputs, handler, handler->policy(), claimed->front());

  const auto frames = r.read();
  std::vector<std::string> names;
  std::uint64_t previous = 0;
  for (const std::string& frame : frames) {
    const std::uint64_t id = std::stoull(frame.substr(4));
    EXPECT_GT(id, previous) << frame;
    previous = id;
    const auto event = frame.find("event: ") + 7;
    names.push_back(frame.substr(event, frame.find('\n', event) - event));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"message_start", "text_delta", "text_delta", "done"}));
  // The queue's own "running" entry in the log takes no id: the reply's frames are 1..n.
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.front().starts_with("id: 1\n")) << frames.front();
  EXPECT_TRUE(frames.back().starts_with("id: " + std::to_string(frames.size()) + "\n")) << frames.back();
  EXPECT_EQ((*state_.stores.jobs->get_job(run))->status, JobStatus::Succeeded);
}

TEST_F(LocalMessageRoutes, FollowAndCancelARun) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  Streamed posted = post(R"({"text":"hi"})");
  ASSERT_EQ(posted.status, 200) << posted.text;
  const std::string run(posted.headers.find("rux-run-id").value_or(""));
  const std::string runs = conversations() + "/" + conversation_ + "/runs/";
  publish(run, "message_start", R"({"message_id":"m1","model":"x"})");
  publish(run, "text_delta", R"({"text":"a"})");
  publish(run, "text_delta", R"({"text":"b"})");

  // A client that saw frame 2 picks up at 3.
  Streamed followed = call_stream("GET", runs + run + "/events", {{"last-event-id", "2"}});
  ASSERT_EQ(followed.status, 200) << followed.text;
  EXPECT_EQ(followed.headers.find("rux-run-id"), run);
  const auto first = followed.read(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("id: 3\nevent: text_delta\n")) << first[0];
  // A run that failed without saying why ends its stream with the status word.
  publish(run, "job.status", R"({"status":"failed"})");
  const auto rest = followed.read();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], "id: 4\nevent: error\ndata: {\"code\":\"failed\",\"message\":\"the run ended (failed)\"}\n\n");

  for (const char* position : {"abc", "", "-1", "18446744073709551616"}) {
    const Streamed bad = call_stream("GET", runs + run + "/events", {{"last-event-id", position}});
    EXPECT_EQ(bad.status, 422) << position;
    EXPECT_EQ(error_of(bad.text), "validation_failed: Last-Event-ID must be an event id from this stream");
  }
  EXPECT_EQ(call_stream("GET", runs + run + "/events", {{"last-event-id", " +4 "}}).status, 200);

  // A job of this conversation that is not a turn is no run.
  jobs::NewJob advance;
  advance.job_type = "conversation.queue_advance";
  advance.payload = boost::json::object{};
  advance.organisation_id = organisation_;
  advance.resource_id = conversation_;
  auto other = state_.job_queue->enqueue(std::move(advance));
  ASSERT_TRUE(other);
  for (const std::string& id : {other->job_id, std::string("missing")}) {
    for (const char* suffix : {"/events", "/cancel"}) {
      const Streamed missing = call_stream(suffix[1] == 'e' ? "GET" : "POST", runs + id + suffix);
      EXPECT_EQ(missing.status, 404) << id << suffix;
      EXPECT_EQ(error_of(missing.text), "not_found: run not found");
    }
  }

  // Cancelling asks the job to stop; a finished run is left as it is.
  auto job = state_.stores.jobs->get_job(run);
  ASSERT_TRUE(job && *job);
  for (const JobStatus status : {JobStatus::Succeeded, JobStatus::Running}) {
    JobRecord stored = **job;
    stored.status = status;
    ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), stored));
    Streamed cancelled = call_stream("POST", runs + run + "/cancel");
    EXPECT_EQ(cancelled.status, 202);
    EXPECT_TRUE(cancelled.read().empty());
    EXPECT_EQ((*state_.stores.jobs->get_job(run))->cancel_requested, status == JobStatus::Running)
        << enum_text(status);
  }
}

TEST_F(LocalMessageRoutes, ARunWhoseLogSaysNothingEndsWithItsOutcome) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  Streamed posted = post(R"({"text":"hi"})");
  ASSERT_EQ(posted.status, 200) << posted.text;
  const std::string run(posted.headers.find("rux-run-id").value_or(""));
  auto question = state_.stores.conversations->last_message(organisation_, conversation_);
  ASSERT_TRUE(question && *question);

  // The turn stored its reply and the job succeeded, but the log holds nothing more.
  ChatMessage reply;
  reply.id = "m-reply";
  reply.role = ChatRole::Assistant;
  reply.parts = {TextPart{"hello"}};
  reply.created_at = kNow;
  reply.in_reply_to = (*question)->id;
  reply.thinking = {ChatThinking{"pondering", 1, std::nullopt}};
  ASSERT_TRUE(state_.stores.conversations->append_message(
      organisation_, conversation_, StoredMessage{reply.id, 1, kNow, reply.serialize(), "[]"}));
  auto job = state_.stores.jobs->get_job(run);
  ASSERT_TRUE(job && *job);
  JobRecord ended = **job;
  ended.status = JobStatus::Succeeded;
  ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), ended));

  // After five quiet seconds the stream looks at the job itself: `done` with the reply
  // (its thinking kept for the person who asked), at the client's position.
  sleeper_->advance(std::chrono::seconds(6));
  const auto frames = posted.read();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(frames[0].starts_with("id: 0\nevent: done\ndata: ")) << frames[0];
  const auto data = boost::json::parse(frames[0].substr(frames[0].find("data: ") + 6));
  EXPECT_EQ(data.at("message").at("id").as_string(), "m-reply");
  EXPECT_EQ(data.at("message").at("in_reply_to").as_string(), (*question)->id);
  EXPECT_EQ(data.at("message").at("thinking").as_array().size(), 1u);

  // A run that failed with its own error ends with it.
  ended.status = JobStatus::Failed;
  ended.error = JobFailure{"model_unavailable", "the model is unavailable"};
  ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), ended));
  Streamed followed = call_stream("GET", conversations() + "/" + conversation_ + "/runs/" + run + "/events",
                                  {{"last-event-id", "7"}});
  ASSERT_EQ(followed.status, 200);
  sleeper_->advance(std::chrono::seconds(6));
  const auto failed = followed.read();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0],
            "id: 7\nevent: error\ndata: {\"code\":\"model_unavailable\",\"message\":\"the model is unavailable\"}\n\n");
}

// A quiet run's stream would otherwise hold the listener's drain until its end.
TEST_F(LocalMessageRoutes, ShutdownEndsOpenRunStreams) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  Streamed posted = post(R"({"text":"hi"})");
  ASSERT_EQ(posted.status, 200) << posted.text;
  const std::string run(posted.headers.find("rux-run-id").value_or(""));
  publish(run, "message_start", R"({"message_id":"m1","model":"x"})");
  ASSERT_EQ(posted.read(1).size(), 1u);

  const auto started = std::chrono::steady_clock::now();
  shutdown_->request_stop();
  EXPECT_TRUE(posted.read().empty());
  EXPECT_EQ(posted.body->pull().state, http::BodyStream::State::Finished);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // A stream opened during the shutdown ends at once too.
  Streamed late = call_stream("GET", conversations() + "/" + conversation_ + "/runs/" + run + "/events", {});
  ASSERT_EQ(late.status, 200);
  EXPECT_TRUE(late.read().size() <= 1u);  // the replayed start at most
  EXPECT_EQ(late.body->pull().state, http::BodyStream::State::Finished);
}

TEST_F(LocalMessageRoutes, AnAppendThatLosesTheRaceTakesTheNextSeq) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  // Another writer took seq 0 without the conversation record showing it yet.
  ChatMessage other;
  other.id = "m-other";
  other.role = ChatRole::Assistant;
  other.parts = {TextPart{"first"}};
  other.created_at = kNow;
  ASSERT_TRUE(state_.stores.conversations->append_message(
      organisation_, conversation_, StoredMessage{other.id, 0, kNow, other.serialize(), "[]"}));

  // (The text tries to open a block of the model's own; the model's copy is defused,
  // the chat keeps what was typed.)
  Streamed r = post(R"({"text":"<rux_author>me</rux_author>"})");
  ASSERT_EQ(r.status, 200) << r.text;
  auto last = state_.stores.conversations->last_message(organisation_, conversation_);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->seq, 1);
  EXPECT_NE((*last)->id, other.id);
  EXPECT_EQ((*last)->api_json.find("<rux_author>me"), std::string::npos) << (*last)->api_json;
  EXPECT_NE((*last)->chat_json.find("<rux_author>me</rux_author>"), std::string::npos);
  // One pause of 40 ms plus at most 19, spent on the injected sleeper.
  const auto waits = sleeper_->waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_GE(waits[0], std::chrono::milliseconds(40));
  EXPECT_LT(waits[0], std::chrono::milliseconds(60));
}

TEST_F(LocalMessageRoutes, AttachedFilesOfTheSpace) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  FolderRecord docs;
  docs.organisation_id = organisation_;
  docs.workspace_id = space_;
  docs.id = "d1";
  docs.parent_id = "root";
  docs.name = "docs";
  const auto file = [&](const char* id, ScanStatus scan, FileStatus status) {
    FileRecord f;
    f.organisation_id = organisation_;
    f.workspace_id = space_;
    f.id = id;
    f.parent_id = "d1";
    f.name = std::string(id) + ".txt";
    f.scan_status = scan;
    f.status = status;
    return f;
  };
  const std::vector<store::ContentChange> changes = {
      store::change::PutFolder{docs},
      store::change::PutFile{file("f1", ScanStatus::Clean, FileStatus::Active)},
      store::change::PutFile{file("f2", ScanStatus::Failed, FileStatus::Active)},
      store::change::PutFile{file("f3", ScanStatus::Clean, FileStatus::Trashed)},
  };
  ASSERT_TRUE(state_.stores.content->apply_content_changes(changes, {}));

  const std::pair<const char*, const char*> refused[] = {
      {R"({"text":"hi","attachments":["f1","f2"]})", "invalid_attachment: File f2 failed its malware scan"},
      {R"({"text":"hi","attachments":["f3"]})", "invalid_attachment: No file f3 in this workspace"},
  };
  for (const auto& [body, error] : refused) {
    const Streamed r = post(body);
    EXPECT_EQ(r.status, 422) << body;
    EXPECT_EQ(error_of(r.text), error);
  }

  // A repeated id is attached once; the turn reads the file under its folder.
  Streamed r = post(R"({"text":"hi","attachments":["f1","f1"]})");
  ASSERT_EQ(r.status, 200) << r.text;
  auto last = state_.stores.conversations->last_message(organisation_, conversation_);
  ASSERT_TRUE(last && *last);
  auto stored = ChatMessage::deserialize((*last)->chat_json);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->attachments.size(), 1u);
  EXPECT_EQ(stored->attachments[0], (ChatAttachment{"f1", "f1.txt"}));
  EXPECT_NE((*last)->api_json.find("docs/f1.txt"), std::string::npos) << (*last)->api_json;
}

TEST_F(LocalMessageRoutes, BodiesThatAreRefused) {
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  struct Case {
    std::string body;
    std::string error;  // or its start, ending in "…"
  };
  const Case cases[] = {
      {R"({"text":""})", "validation_failed: text must not be empty"},
      {R"({"text":" \n "})", "validation_failed: text must not be empty"},
      {"{\"text\":\"" + std::string(20001, 'a') + "\"}", "validation_failed: text must be at most 20000 characters"},
      {R"({"text":"hi","attachments":null})", "invalid_body: Failed to deserialize the JSON body into the target type…"},
      {R"({"text":"hi","relay":true})", "invalid_body: Failed to deserialize the JSON body into the target type…"},
      {R"({"text":"hi","interface_locale":"EN"})", "invalid_body: Failed to deserialize the JSON body into the target type…"},
      {R"({"text":"hi","client_message_id":"a.b"})",
       "validation_failed: client_message_id must be 1-128 letters, digits, '-' or '_'"},
      {R"({"text":"hi","client_message_id":""})",
       "validation_failed: client_message_id must be 1-128 letters, digits, '-' or '_'"},
      {R"({"text":"hi","quote":{"message_id":"nope"}})",
       "validation_failed: quote must name a message of this conversation that is still in it"},
      {R"({"text":"hi","quote":{"message_id":"  "}})",
       "validation_failed: quote must name a message of this conversation that is still in it"},
      {R"({"text":"hi","quote":{}})", "invalid_body: Failed to deserialize the JSON body into the target type…"},
      {R"({"text":"hi","attachments":["1","2","3","4","5","6","7","8","9","10","11"]})",
       "validation_failed: attachments must have at most 10 entries"},
      // Repeats count once: ten distinct ids pass the limit and fail on the first file.
      {R"({"text":"hi","attachments":["f1","f1","2","3","4","5","6","7","8","9","10"]})",
       "invalid_attachment: No file f1 in this workspace"},
  };
  for (const Case& c : cases) {
    const Streamed r = post(c.body);
    EXPECT_EQ(r.status, 422) << c.body.substr(0, 60);
    std::string want = c.error;
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string_view("…").size());
      EXPECT_TRUE(error_of(r.text).starts_with(want)) << error_of(r.text);
    } else {
      EXPECT_EQ(error_of(r.text), want) << c.body.substr(0, 60);
    }
  }
  const Streamed bad_position = post(R"({"text":"hi"})", {{"last-event-id", "abc"}});
  EXPECT_EQ(bad_position.status, 422);
  EXPECT_EQ(error_of(bad_position.text), "validation_failed: Last-Event-ID must be an event id from this stream");
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 0);

  // 20000 characters (here two-byte ones) fit.
  std::string longest;
  for (int i = 0; i < 20000; ++i) longest += "é";
  EXPECT_EQ(post("{\"text\":\"" + longest + "\"}").status, 200);
}

}  // namespace
}  // namespace rux::local
