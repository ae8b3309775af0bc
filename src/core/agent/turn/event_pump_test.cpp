// The run's event pump: order kept, the interrupted rewrite, the verdict it returns, and
// the JSON each event writes.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/sleeper.hpp"
#include "core/agent/turn/event_pump.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/memory_job_transport.hpp"

namespace rux::turn {
namespace {

struct PumpRun {
  std::shared_ptr<jobs::MemoryJobTransport> transport =
      std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, std::make_shared<ManualSleeper>());
  jobs::JobContext context;

  PumpRun() {
    JobRecord job;
    job.id = "run-1";
    context.snapshot = std::make_shared<const JobRecord>(job);
    context.transport = transport;
  }

  std::optional<TurnFailure> pump(std::vector<AgentStreamEvent> events, AnswerKeyAlias alias = nullptr) {
    RunEventChannel channel;
    for (auto& e : events) EXPECT_TRUE(channel.send(std::move(e)));
    channel.close_sending();
    return forward_run_events(context, channel, alias);
  }

  std::vector<std::string> log() {
    auto stream = std::move(*transport->subscribe_job_events("run-1", 0));
    std::stop_source done;
    done.request_stop();
    std::vector<std::string> out;
    while (auto e = stream->next(done.get_token()))
      if (e->has_value()) out.push_back((*e)->name + " " + boost::json::serialize((*e)->data));
    return out;
  }
};

TEST(EventPump, CancelledErrorIsRewrittenOnlyWhenTheWorkerInterrupted) {
  struct Case {
    std::optional<jobs::StopReason> reason;
    const char* logged;
  };
  const std::vector<Case> cases{
      {std::nullopt, R"(error {"code":"cancelled","message":"The run was stopped."})"},
      {jobs::StopReason::Cancelled, R"(error {"code":"cancelled","message":"The run was stopped."})"},
      {jobs::StopReason::TimedOut,
       R"(error {"code":"interrupted","message":"The assistant was interrupted. Please send your message again."})"},
      {jobs::StopReason::Shutdown,
       R"(error {"code":"interrupted","message":"The assistant was interrupted. Please send your message again."})"},
  };
  for (const Case& c : cases) {
    PumpRun r;
    if (c.reason) jobs::stop_job(r.context.stop, *c.reason);
    auto verdict = r.pump({AgentError{"cancelled", "The run was stopped."}});
    EXPECT_EQ(r.log(), std::vector<std::string>{c.logged});
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->code, c.reason == jobs::StopReason::TimedOut || c.reason == jobs::StopReason::Shutdown
                                 ? "interrupted"
                                 : "cancelled");
  }
}

TEST(EventPump, KeepsOrderAndReturnsTheLastError) {
  PumpRun r;
  auto verdict = r.pump({AgentMessageStart{"m1", "claude-sonnet-5-5"}, AgentTextDelta{"a"},
                         AgentError{"first", "one"}, AgentSandboxStatus{SandboxState::Ready, std::nullopt},
                         AgentError{"second", "two"}});
  EXPECT_EQ(r.log(), (std::vector<std::string>{R"(message_start {"message_id":"m1","model":"claude-sonnet-5-5"})",
                                               R"(text_delta {"text":"a"})",
                                               R"(error {"code":"first","message":"one"})",
                                               R"(sandbox_status {"state":"ready","reason":null})",
                                               R"(error {"code":"second","message":"two"})"}));
  EXPECT_EQ(verdict, (TurnFailure{"second", "two"}));

  PumpRun clean;
  EXPECT_FALSE(clean.pump({AgentTextDelta{"a"}}));
}

// A transport whose appends of one event name fail.
class RefusingTransport final : public jobs::JobTransport {
 public:
  RefusingTransport(std::shared_ptr<jobs::JobTransport> inner, std::string refused)
      : in_(std::move(inner)), refused_(std::move(refused)) {}
  template <class T>
  using R = jobs::TransportResult<T>;
  R<void> prepare_kinds(std::span<const std::string> t) override { return in_->prepare_kinds(t); }
  R<void> publish(const jobs::JobNotice& n) override { return in_->publish(n); }
  R<void> republish(const jobs::JobNotice& n) override { return in_->republish(n); }
  R<jobs::QueueCounts> queue_counts(std::string_view t, JobPriority p) override { return in_->queue_counts(t, p); }
  R<std::vector<jobs::JobDeliveryPtr>> claim_deliveries(std::string_view t, JobPriority p, std::size_t m,
                                                        std::chrono::nanoseconds w, std::stop_token s) override {
    return in_->claim_deliveries(t, p, m, w, s);
  }
  R<void> dead_letter(const jobs::JobNotice& n, const JobFailure& f) override { return in_->dead_letter(n, f); }
  R<std::uint64_t> publish_job_event(std::string_view id, std::string_view name, boost::json::value data) override {
    if (name == refused_) return std::unexpected(jobs::TransportError{"transport is down"});
    return in_->publish_job_event(id, name, std::move(data));
  }
  R<std::unique_ptr<jobs::JobEventStream>> subscribe_job_events(std::string_view id, std::uint64_t after) override {
    return in_->subscribe_job_events(id, after);
  }
  R<void> notify_cancel(std::string_view id) override { return in_->notify_cancel(id); }
  R<std::unique_ptr<jobs::DeadLetterStream>> dead_letters() override { return in_->dead_letters(); }
  R<std::unique_ptr<jobs::CancellationStream>> cancellations() override { return in_->cancellations(); }
  R<void> announce_kind(std::string_view t) override { return in_->announce_kind(t); }
  R<bool> kind_is_served(std::string_view t) override { return in_->kind_is_served(t); }
  R<void> put_value(std::string_view k, std::string_view v) override { return in_->put_value(k, v); }
  R<std::optional<std::string>> get_value(std::string_view k) override { return in_->get_value(k); }
  bool is_up() const override { return in_->is_up(); }

 private:
  std::shared_ptr<jobs::JobTransport> in_;
  std::string refused_;
};

TEST(EventPump, AFailedAppendIsSkippedAndTheRestFollowInOrder) {
  PumpRun r;
  r.context.transport = std::make_shared<RefusingTransport>(r.transport, "error");
  auto verdict = r.pump({AgentTextDelta{"a"}, AgentError{"oops", "lost"}, AgentTextDelta{"b"}});
  EXPECT_EQ(r.log(), (std::vector<std::string>{R"(text_delta {"text":"a"})", R"(text_delta {"text":"b"})"}));
  // The error was not logged, yet it is still the run's verdict.
  EXPECT_EQ(verdict, (TurnFailure{"oops", "lost"}));
}

std::optional<std::string_view> space_alias(std::string_view key) {
  if (key == "workspace_id") return "space_id";
  return std::nullopt;
}

// The log holds what a reply stream frame carries: the aliased payload, the reply in its
// answer form, and a tool's own JSON untouched.
TEST(EventPump, LogsTheAnswerFormWithTheKeyAliasing) {
  PumpRun r;
  AgentToolResult result{"t1", ToolCallStatus::Ok, "done", {}, {FileRef{"f1", 3, "a.md", std::nullopt, "w2"}},
                         std::nullopt, {}};
  ChatMessage reply;
  reply.id = "m1";
  reply.role = ChatRole::Assistant;
  reply.file_links = {FileRef{"f2", std::nullopt, "b.md", std::nullopt, "w3"}};
  (void)r.pump({AgentToolCall{"t1", "probe", boost::json::object{{"workspace_id", "x"}}}, result,
                AgentToolProgress{"t1", "line", boost::json::object{{"workspace_id", "y"}}}, AgentDone{reply}},
               &space_alias);
  const std::vector<std::string> log = r.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], R"(tool_call {"id":"t1","name":"probe","input":{"workspace_id":"x"}})");
  EXPECT_EQ(log[1], R"(tool_result {"id":"t1","status":"ok","summary":"done","invalidates":[],)"
                    R"("files":[{"file_id":"f1","version":3,"name":"a.md","space_id":"w2","workspace_id":"w2"}]})");
  EXPECT_EQ(log[2], R"(tool_progress {"tool_use_id":"t1","event":"line","data":{"workspace_id":"y"}})");
  EXPECT_EQ(log[3].substr(0, 5), "done ");
  const boost::json::value done = boost::json::parse(log[3].substr(5));
  EXPECT_EQ(done.at("message"), reply.serialize_response(&space_alias));
  EXPECT_EQ(done.at("message").at("file_links").at(0).at("space_id"), "w3");
}

TEST(RunEventData, OptionalKeysAreLeftOut) {
  struct Case {
    AgentStreamEvent event;
    const char* json;
  };
  AgentToolResult full{"t1", ToolCallStatus::Error, "failed", {InvalidatedResource::Files, InvalidatedResource::Trash},
                       {FileRef{"f1", 3, "a.md", "/docs/a.md", "w2"}}, std::nullopt,
                       {WebSource{"https://x.example/", "X"}}};
  const std::vector<Case> cases{
      {AgentToolResult{"t1", ToolCallStatus::Ok, "done", {}, {}, std::nullopt, {}},
       R"({"id":"t1","status":"ok","summary":"done","invalidates":[]})"},
      {full,
       R"({"id":"t1","status":"error","summary":"failed","invalidates":["files","trash"],)"
       R"("files":[{"file_id":"f1","version":3,"name":"a.md","path":"/docs/a.md","workspace_id":"w2"}],)"
       R"("sources":[{"url":"https://x.example/","title":"X"}]})"},
      // A sandbox status writes its reason as null when it has none.
      {AgentSandboxStatus{SandboxState::Stopped, std::nullopt}, R"({"state":"stopped","reason":null})"},
      {AgentSandboxStatus{SandboxState::Unavailable, "no sandbox"}, R"({"state":"unavailable","reason":"no sandbox"})"},
      {AgentToolProgress{"t1", "line", boost::json::object{{"n", 1}}},
       R"({"tool_use_id":"t1","event":"line","data":{"n":1}})"},
      {AgentToolCall{"t1", "probe", boost::json::object{{"q", "x"}}}, R"({"id":"t1","name":"probe","input":{"q":"x"}})"},
  };
  PumpRun r;
  std::vector<AgentStreamEvent> events;
  for (const Case& c : cases) events.push_back(c.event);
  (void)r.pump(std::move(events));
  const std::vector<std::string> log = r.log();
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(log[i], std::string(stream_event_name(cases[i].event)) + " " + cases[i].json);
}

}  // namespace
}  // namespace rux::turn
