// editAgentMessage, regenerateAgentMessage and selectMessageBranch as the desktop serves
// them: every route behind the router, over stores kept in a SQLite file and seeded as
// the Local start-up seeds them. A worker is announced for `agent.turn` and no turn
// runs: a started turn's job stays queued, holding the chat, until the test ends it.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/http/testing/route_call.hpp"
#include "base/sleeper.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/desktop_defaults.hpp"
#include "local/local_seed.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"
#include "records/session_record.hpp"

namespace rux::local {
namespace {

using http::testing::Called;
using store::sqlite::test_support::query_int;
using store::sqlite::test_support::query_text;

constexpr Timestamp kNow{1'800'000'000, 0};  // 2027-01-15T08:00:00Z

class LocalMessageVersions : public ::testing::Test {
 protected:
  LocalMessageVersions() {
    state_.config = std::make_shared<const ServiceConfig>(desktop_service_config());
    state_.clock = clock_;
    state_.ids = std::make_shared<UuidV7Generator>(clock_, state_.random);
    state_.timers = timers_;
    state_.sleeper = sleeper_;
    state_.stores = store::Stores::in_memory(clock_, clock_);
    sqlite_ = store::sqlite::test_support::open_store(folder_, clock_);
    store::sqlite::serve_from_sqlite(state_.stores, sqlite_);
    state_.job_queue = std::make_shared<jobs::JobQueue>(state_.stores.jobs, transport_, clock_, state_.ids);
    EXPECT_TRUE(transport_->announce_kind("agent.turn"));
    auto local = create_local_organisation(state_, [](const char*) { return std::optional<std::string>("Ana"); });
    EXPECT_TRUE(local) << local.error();
    organisation_ = local->organisation.id;
    auto organisation = state_.stores.organisations->get_organisation(organisation_);
    EXPECT_TRUE(organisation && *organisation);
    space_ = (*organisation)->default_workspace_id.value_or("");
    MintedSession minted = mint_local_owner_session(*state_.random, kNow, local->owner.id, organisation_);
    EXPECT_TRUE(state_.stores.sessions->create_session(minted.record));
    token_ = minted.token;

    const Called created = call("POST", conversations(), std::string("{}"));
    EXPECT_EQ(created.status, 201) << created.body;
    id_ = std::string(created.json().at("id").as_string());
    base_ = conversations() + "/" + id_ + "/messages/";
    // A question and its answer.
    append("q", 0, "user", "question");
    append("a", 1, "assistant", "answer");
  }
  ~LocalMessageVersions() override { timers_->stop(); }

  Called call(const char* method, const std::string& target, std::optional<std::string> body = std::nullopt,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + token_);
    return http::testing::call_route(http::testing::borrowed(state_), method, target, std::move(body),
                                     std::move(headers));
  }
  std::string conversations() const {
    return "/v1/organisations/" + organisation_ + "/spaces/" + space_ + "/conversations";
  }
  void append(const char* mid, std::int64_t seq, const char* role, const char* text) {
    const std::string json = R"({"id":")" + std::string(mid) + R"(","role":")" + role +
                             R"(","parts":[{"type":"text","text":")" + text +
                             R"("}],"created_at":"2027-01-15T08:00:00Z"})";
    ASSERT_TRUE(state_.stores.conversations->append_message(organisation_, id_, StoredMessage{mid, seq, kNow, json, "[]"}));
    auto c = state_.stores.conversations->get_conversation(organisation_, id_);
    ASSERT_TRUE(c && *c);
    (*c)->message_count = seq + 1;
    ASSERT_TRUE(state_.stores.conversations->put_conversation(**c));
  }
  // The run a started answer names, after checking it is an agent turn.
  std::string run_of(const Called& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.find("content-type"), "text/event-stream");
    const std::string run(r.headers.find("rux-run-id").value_or(""));
    auto job = state_.stores.jobs->get_job(run);
    EXPECT_TRUE(job && *job) << run;
    if (job && *job) {
      EXPECT_EQ((*job)->job_type, "agent.turn");
    }
    return run;
  }
  // The turn ends: the chat is free again.
  void finish(const std::string& run) {
    auto job = state_.stores.jobs->get_job(run);
    ASSERT_TRUE(job && *job);
    JobRecord ended = **job;
    ended.status = JobStatus::Succeeded;
    ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), ended));
  }
  boost::json::value detail() {
    const Called r = call("GET", conversations() + "/" + id_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // The live line: "<id>:<role>:<branch or ->" per message.
  std::vector<std::string> line() {
    std::vector<std::string> out;
    const boost::json::value d = detail();
    for (const auto& m : d.at("messages").as_array()) {
      const auto& o = m.as_object();
      out.push_back(std::string(o.at("id").as_string()) + ":" + std::string(o.at("role").as_string()) + ":" +
                    (o.contains("branch") ? boost::json::serialize(o.at("branch")) : "-"));
    }
    return out;
  }
  std::string subjects() {
    return query_text(*sqlite_,
                      "SELECT group_concat(replace(json_extract(body, '$.subject'), 'rux.events.v1.conversation.', ''), "
                      "' ') FROM (SELECT body FROM outbox WHERE json_extract(body, '$.subject') IN "
                      "('rux.events.v1.conversation.branched', 'rux.events.v1.conversation.message_posted') "
                      "ORDER BY rowid)");
  }
  // The `conversation.branched` events: "<kind>/<message>/<variant>/<count>/<run>" each.
  std::vector<std::string> branched() {
    std::vector<std::string> out;
    const std::string where = "FROM outbox WHERE json_extract(body, '$.subject') = 'rux.events.v1.conversation.branched'";
    const std::int64_t n = count("SELECT count(*) " + where);
    for (std::int64_t i = 0; i < n; ++i) {
      auto event = read_record<OutboxEvent>(
          query_text(*sqlite_, "SELECT body " + where + " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(i)));
      EXPECT_TRUE(event);
      if (!event) continue;
      auto envelope = events::EventEnvelope::decode(event->payload);
      EXPECT_TRUE(envelope);
      const auto* b = envelope ? envelope->payload.get<events::ConversationBranched>() : nullptr;
      EXPECT_TRUE(b);
      if (b)
        out.push_back(b->kind + "/" + b->message_id + "/" + std::to_string(b->variant) + "/" +
                      std::to_string(b->variant_count) + "/" + b->run_id);
    }
    return out;
  }
  std::int64_t count(const std::string& sql) { return query_int(*sqlite_, sql); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<jobs::MemoryJobTransport> transport_ = std::make_shared<jobs::MemoryJobTransport>();
  AppState state_;
  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::string organisation_;
  std::string space_;
  std::string token_;
  std::string id_;
  std::string base_;
};

TEST_F(LocalMessageVersions, EditKeepsTheOldVersionAndStartsARun) {
  const std::string run = run_of(call("POST", base_ + "q/edit", std::string(R"({"text":" question, better "})")));
  // The new version alone on the live line, the second of two.
  const std::vector<std::string> live = line();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_TRUE(live[0].ends_with(R"(:user:{"count":2,"index":2})")) << live[0];
  const boost::json::value d = detail();
  const auto& edited = d.at("messages").as_array()[0];
  EXPECT_EQ(edited.at("parts").as_array()[0].at("text").as_string(), "question, better");
  EXPECT_EQ(d.at("active_run_id").as_string(), run);

  // Variant 1 keeps the old question and its answer, not live; variant 2 is live.
  EXPECT_EQ(query_text(*sqlite_, "SELECT group_concat(variant || ':' || json_extract(body, '$.active') || ':' || "
                                 "coalesce(json_extract(json_extract(body, '$.tail'), '$.messages[0].id') || ',' || "
                                 "json_extract(json_extract(body, '$.tail'), '$.messages[1].id'), 'null'), ' ') "
                                 "FROM (SELECT * FROM conversation_forks ORDER BY fork_seq, variant)"),
            "1:0:q,a 2:1:null");
  EXPECT_EQ(subjects(), "branched message_posted");
  const std::string new_id = live[0].substr(0, live[0].find(':'));
  EXPECT_EQ(branched(), std::vector<std::string>{"edit/" + new_id + "/2/2/" + run});
  auto record = state_.stores.conversations->get_conversation(organisation_, id_);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->message_count, 1);

  // While that turn answers, nothing else changes the versions.
  const Called busy = call("POST", base_ + new_id + "/edit", std::string(R"({"text":"again"})"));
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.error(), "run_in_progress: the assistant is still answering in this chat; wait for its reply or stop it");
  finish(run);

  struct Case {
    std::string message;
    const char* body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"q", R"({"text":"x"})", 404, "not_found: message not found"},  // put aside: not live
      {new_id, R"({"text":"  "})", 422, "validation_failed: text must not be empty"},
      {new_id, R"({"text":"x","client_message_id":"a b"})", 422,
       "validation_failed: client_message_id must be 1-128 letters, digits, '-' or '_'"},
      {new_id, R"({"text":"x","extra":1})", 422, ""},
  };
  for (const Case& c : cases) {
    const Called r = call("POST", base_ + c.message + "/edit", std::string(c.body));
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (*c.error) {
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM conversation_forks"), 2);

  // An edit with a client message id, repeated: one run, one new version.
  const std::string keyed =
      run_of(call("POST", base_ + new_id + "/edit", std::string(R"({"text":"third","client_message_id":"e-1"})")));
  EXPECT_EQ(run_of(call("POST", base_ + "whatever/edit", std::string(R"({"text":"other","client_message_id":"e-1"})"))),
            keyed);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_forks"), 3);
  finish(keyed);

  // Editing a reply is refused; the live question has three versions to switch between.
  append("a2", 1, "assistant", "answer two");
  const std::string third = line()[0].substr(0, line()[0].find(':'));
  const Called reply = call("POST", base_ + "a2/edit", std::string(R"({"text":"x"})"));
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.error(), "validation_failed: only a user message can be forked this way");
  const Called first = call("PUT", base_ + third + "/branch", std::string(R"({"index":1})"));
  ASSERT_EQ(first.status, 200) << first.body;
  const boost::json::value shown_detail = first.json();
  const auto& shown = shown_detail.at("messages").as_array();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].at("id").as_string(), "q");
  EXPECT_EQ(boost::json::serialize(shown[0].at("branch")), R"({"count":3,"index":1})");
  EXPECT_EQ(shown[1].at("id").as_string(), "a");
  const Called zero = call("PUT", base_ + "q/branch", std::string(R"({"index":0})"));
  EXPECT_EQ(zero.status, 422);
  EXPECT_EQ(zero.error(), "validation_failed: index must be between 1 and 3");
}

TEST_F(LocalMessageVersions, RegenerateAnswersAgainFromTheReply) {
  append("q2", 2, "user", "follow-up");
  append("a2", 3, "assistant", "second answer");
  const std::string run = run_of(call("POST", base_ + "a/regenerate", std::string("{}")));
  // The reply and all after it are put aside; the chat ends at the question.
  EXPECT_EQ(line(), (std::vector<std::string>{"q:user:-"}));
  auto record = state_.stores.conversations->get_conversation(organisation_, id_);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->message_count, 1);
  EXPECT_EQ(query_text(*sqlite_, "SELECT json_array_length(json_extract(json_extract(body, '$.tail'), '$.messages')) "
                                 "FROM conversation_forks WHERE variant = 1"),
            "3");
  EXPECT_EQ(subjects(), "branched");
  EXPECT_EQ(branched(), std::vector<std::string>{"regenerate/a/2/2/" + run});

  // A second regeneration while the first answers waits its 2 s, then is refused.
  append("a3", 1, "assistant", "new answer");
  const Called busy = call("POST", base_ + "a3/regenerate", std::string("{}"));
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.error(), "run_in_progress: the assistant is still answering in this chat; wait for its reply or stop it");
  finish(run);

  struct Case {
    const char* message;
    const char* body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"q", "{}", 422, "validation_failed: only a assistant message can be forked this way"},
      {"a", "{}", 404, "not_found: message not found"},  // put aside
      {"a3", R"({"model":1})", 422, ""},
  };
  for (const Case& c : cases) {
    const Called r = call("POST", base_ + c.message + "/regenerate", std::string(c.body));
    EXPECT_EQ(r.status, c.status) << c.message << " " << r.body;
    if (*c.error) {
      EXPECT_EQ(r.error(), c.error) << c.message;
    }
  }

  // The same point again: a third version.
  run_of(call("POST", base_ + "a3/regenerate", std::string(R"({"model":"claude-x"})")));
  EXPECT_EQ(count("SELECT count(*) FROM conversation_forks WHERE fork_seq = 1"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_forks WHERE fork_seq = 1 AND json_extract(body, '$.active')"), 1);
}

}  // namespace
}  // namespace rux::local
