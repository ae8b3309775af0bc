// The conversation queue as the desktop serves it: posts into a busy chat wait (202),
// the queue routes read and steer the waiting messages, the head starts when the run
// ends, and a start that cannot post its message pauses the queue instead of stalling.
// A worker is announced for `agent.turn` and no turn runs: a started turn's job stays
// queued, holding the chat, until the test ends it.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "api/http/testing/route_call.hpp"
#include "base/sleeper.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/queue.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "local/desktop_defaults.hpp"
#include "local/local_seed.hpp"
#include "records/session_record.hpp"
#include "records/user_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::local {
namespace {

using http::testing::Called;
using store::sqlite::test_support::query_int;
using store::sqlite::test_support::query_text;

constexpr Timestamp kNow{1'800'000'000, 0};

// The conversation store, except that the next renewal of a run's claim finds the chat
// taken by another run meanwhile (as a run judged dead and replaced would).
class ClaimTakenOnce final : public store::ConversationStore {
 public:
  explicit ClaimTakenOnce(std::shared_ptr<store::ConversationStore> inner) : inner_(std::move(inner)) {}
  bool armed = false;

  store::StoreResult<bool> renew_run(std::string_view o, std::string_view c, std::string_view run) override {
    if (!armed) return inner_->renew_run(o, c, run);
    armed = false;
    if (auto dropped = inner_->delete_run(o, c, run); !dropped) return std::unexpected(dropped.error());
    if (auto taken = inner_->start_run(o, c, store::StoredClaim{"other-run", std::nullopt, kNow}); !taken)
      return std::unexpected(taken.error());
    return false;
  }
  store::StoreResult<void> create_conversation(const ConversationRecord& r, std::span<const OutboxEvent> e) override {
    return inner_->create_conversation(r, e);
  }
  store::StoreResult<std::optional<ConversationRecord>> get_conversation(std::string_view o,
                                                                         std::string_view id) override {
    return inner_->get_conversation(o, id);
  }
  store::StoreResult<store::Page<ConversationRecord>> list_space_conversations(std::string_view o, std::string_view w,
                                                                              std::string_view u,
                                                                              const store::PageRequest& p) override {
    return inner_->list_space_conversations(o, w, u, p);
  }
  store::StoreResult<std::vector<ConversationRecord>> list_space_conversations_pinned_first(
      std::string_view o, std::string_view w, std::string_view u, const std::optional<store::ConversationListAfter>& a,
      std::uint32_t limit) override {
    return inner_->list_space_conversations_pinned_first(o, w, u, a, limit);
  }
  store::StoreResult<std::vector<ConversationRecord>> list_user_conversations(std::string_view o,
                                                                              std::string_view u) override {
    return inner_->list_user_conversations(o, u);
  }
  store::StoreResult<void> put_conversation(const ConversationRecord& r) override { return inner_->put_conversation(r); }
  store::StoreResult<void> set_reply_stats(std::string_view o, std::string_view id, const ReplyStats& s) override {
    return inner_->set_reply_stats(o, id, s);
  }
  store::StoreResult<bool> clear_conversation_agent(std::string_view o, std::string_view id,
                                                    std::string_view agent) override {
    return inner_->clear_conversation_agent(o, id, agent);
  }
  store::StoreResult<void> append_message(std::string_view o, std::string_view c, const StoredMessage& m) override {
    return inner_->append_message(o, c, m);
  }
  store::StoreResult<std::optional<StoredMessage>> last_message(std::string_view o, std::string_view c) override {
    return inner_->last_message(o, c);
  }
  store::StoreResult<std::vector<StoredMessage>> list_messages(std::string_view o, std::string_view c) override {
    return inner_->list_messages(o, c);
  }
  store::StoreResult<std::optional<store::MessageAtSeq>> message_at_seq(std::string_view o, std::string_view c,
                                                                        std::int64_t seq) override {
    return inner_->message_at_seq(o, c, seq);
  }
  store::StoreResult<std::vector<StoredMessage>> list_last_messages(std::string_view o, std::string_view c,
                                                                    std::uint32_t n) override {
    return inner_->list_last_messages(o, c, n);
  }
  store::StoreResult<std::vector<StoredMessage>> list_first_messages(std::string_view o, std::string_view c,
                                                                     std::uint32_t n) override {
    return inner_->list_first_messages(o, c, n);
  }
  store::StoreResult<std::optional<store::StoredClaim>> start_run(std::string_view o, std::string_view c,
                                                                  const store::StoredClaim& claim) override {
    return inner_->start_run(o, c, claim);
  }
  store::StoreResult<void> delete_run(std::string_view o, std::string_view c, std::string_view run) override {
    return inner_->delete_run(o, c, run);
  }
  store::StoreResult<void> delete_run_if_unchanged(std::string_view o, std::string_view c,
                                                   const store::StoredClaim& read) override {
    return inner_->delete_run_if_unchanged(o, c, read);
  }

 private:
  std::shared_ptr<store::ConversationStore> inner_;
};

class LocalQueueRoutes : public ::testing::Test {
 protected:
  LocalQueueRoutes() {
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
    owner_ = local->owner.id;
    auto organisation = state_.stores.organisations->get_organisation(organisation_);
    EXPECT_TRUE(organisation && *organisation);
    space_ = (*organisation)->default_workspace_id.value_or("");
    MintedSession minted = mint_local_owner_session(*state_.random, kNow, owner_, organisation_);
    EXPECT_TRUE(state_.stores.sessions->create_session(minted.record));
    token_ = minted.token;
    const Called created = call("POST", conversations(), std::string("{}"));
    EXPECT_EQ(created.status, 201) << created.body;
    conversation_ = std::string(created.json().at("id").as_string());
    chat_ = conversations() + "/" + conversation_;
  }
  ~LocalQueueRoutes() override { timers_->stop(); }

  Called call(const char* method, const std::string& target, std::optional<std::string> body = std::nullopt) {
    return http::testing::call_route(http::testing::borrowed(state_), method, target, std::move(body),
                                     {{"authorization", "Bearer " + token_}});
  }
  std::string conversations() const {
    return "/v1/organisations/" + organisation_ + "/spaces/" + space_ + "/conversations";
  }
  std::int64_t count(const std::string& sql) { return query_int(*sqlite_, sql); }
  std::int64_t events(const char* type) {
    return count(std::string("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = "
                             "'rux.events.v1.conversation.") +
                 type + "'");
  }
  // A post that starts a run, which then holds the chat: the run's id.
  std::string busy_with(const char* text) {
    const Called r = call("POST", chat_ + "/messages", R"({"text":")" + std::string(text) + R"("})");
    EXPECT_EQ(r.status, 200) << r.body;
    return std::string(r.headers.find("rux-run-id").value_or(""));
  }
  // The run ends as the turn job ends it: its job finished, then the queue advanced.
  void finish(const std::string& run, std::optional<QueuePauseReason> failure = std::nullopt) {
    auto job = state_.stores.jobs->get_job(run);
    ASSERT_TRUE(job && *job);
    JobRecord ended = **job;
    ended.status = failure ? JobStatus::Failed : JobStatus::Succeeded;
    ASSERT_TRUE(state_.stores.jobs->save_job(state_.job_queue->retention(), ended));
    ASSERT_TRUE(turn::advance_conversation_queue(state_, organisation_, conversation_, run, failure));
  }
  boost::json::value queue() {
    const Called r = call("GET", chat_ + "/queue");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::string started_run_of(const std::string& entry) {
    return query_text(*sqlite_, "SELECT ifnull(started_run_id, '') FROM conversation_queue WHERE id = '" + entry + "'");
  }
  std::optional<JobRecord> job_keyed(const std::string& key) {
    auto id = state_.stores.jobs->find_job_by_key("agent.turn", organisation_, key);
    if (!id || !*id) return std::nullopt;
    auto job = state_.stores.jobs->get_job(**id);
    if (!job || !*job) return std::nullopt;
    return **job;
  }

  // Another person of the organisation, not of the space.
  void add_bob() {
    UserRecord bob = new_user_record(NewUser{.id = "bob", .organisation_id = organisation_, .email = "bob@x.io",
                                             .display_name = "Bob", .role = UserRole::Member,
                                             .identity = UserIdentity{"https://issuer.example", "bob"}},
                                     kNow);
    ASSERT_TRUE(state_.stores.users->create_user(bob, {}));
  }
  // A message of bob's waiting in the chat, as the store keeps one.
  void queue_as_bob(std::optional<std::string> client_message_id) {
    QueuedMessageRecord entry;
    entry.id = "e1";
    entry.organisation_id = organisation_;
    entry.conversation_id = conversation_;
    entry.author_id = "bob";
    entry.text = "from bob";
    entry.client_message_id = std::move(client_message_id);
    entry.version = 1;
    entry.created_at = entry.updated_at = kNow;
    ASSERT_TRUE(state_.stores.conversation_ux->admit_queued_message(
        entry, store::QueuePlacement::Last, store::QueueLimits{.per_conversation = 20, .per_author = std::nullopt},
        {}));
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>(sleeper_);
  std::shared_ptr<jobs::MemoryJobTransport> transport_ = std::make_shared<jobs::MemoryJobTransport>();
  AppState state_;
  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::string organisation_;
  std::string owner_;
  std::string space_;
  std::string token_;
  std::string conversation_;
  std::string chat_;
};

TEST_F(LocalQueueRoutes, ABusyChatQueuesAndItsHeadStartsWhenTheRunEnds) {
  const std::string first_run = busy_with("first");

  // Posting while the run holds the chat: 202 with the entry, no run named.
  const Called posted = call("POST", chat_ + "/messages", R"({"text":"second"})");
  ASSERT_EQ(posted.status, 202) << posted.body;
  EXPECT_FALSE(posted.headers.find("rux-run-id"));
  const std::string second(posted.json().at("id").as_string());
  EXPECT_EQ(posted.json().at("position"), 0);
  EXPECT_EQ(posted.json().at("source"), "web");
  EXPECT_EQ(events("queued_message_added"), 1);
  // Lining one up explicitly answers 201, still without a run.
  const Called lined = call("POST", chat_ + "/queue", R"({"text":"third","client_message_id":"c-3"})");
  ASSERT_EQ(lined.status, 201) << lined.body;
  EXPECT_FALSE(lined.headers.find("rux-run-id"));
  const std::string third(lined.json().at("id").as_string());
  // The same client id again answers the waiting entry and writes nothing.
  const Called again = call("POST", chat_ + "/queue", R"({"text":"third again","client_message_id":"c-3"})");
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(again.json().at("id"), lined.json().at("id"));
  EXPECT_EQ(events("queued_message_added"), 2);

  const boost::json::value waiting = queue();
  ASSERT_EQ(waiting.at("items").as_array().size(), 2u);
  EXPECT_EQ(waiting.at("paused"), false);
  EXPECT_FALSE(waiting.as_object().contains("paused_reason"));
  for (const auto& item : waiting.at("items").as_array()) EXPECT_EQ(item.at("version"), 1);

  // An edit on the version read; the same edit again is a conflict.
  const Called edited = call("PATCH", chat_ + "/queue/" + third, R"({"version":1,"text":"  x  "})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json().at("version"), 2);
  EXPECT_EQ(edited.json().at("text"), "x");
  EXPECT_EQ(events("queued_message_updated"), 1);
  const Called stale = call("PATCH", chat_ + "/queue/" + third, R"({"version":1,"text":"  x  "})");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.error(), "version_conflict: the queue changed since you read it; reload it and try again");

  // The run ends: the head starts under a run of its own, keyed by the entry.
  finish(first_run);
  const std::optional<JobRecord> started = job_keyed(conversation_ + ":queue:" + second);
  ASSERT_TRUE(started);
  EXPECT_EQ(started_run_of(second), started->id);
  EXPECT_EQ(events("queued_message_started"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 2);
  EXPECT_EQ(queue().at("items").as_array().size(), 1u);
  // A started message is no longer in the queue.
  const Called removed = call("DELETE", chat_ + "/queue/" + second);
  EXPECT_EQ(removed.status, 404);
  EXPECT_EQ(removed.error(), "not_found: queued message not found");
  const Called late_edit = call("PATCH", chat_ + "/queue/" + second, R"({"version":1})");
  EXPECT_EQ(late_edit.status, 409);
  EXPECT_EQ(late_edit.error().substr(0, 22), "queued_message_started");

  // The next one carries its client id into its turn key.
  finish(started->id);
  EXPECT_TRUE(job_keyed(conversation_ + ":c-3"));
  EXPECT_EQ(queue().at("items").as_array().size(), 0u);
}

TEST_F(LocalQueueRoutes, QueueingIntoAFreeChatStartsAtOnce) {
  // A space agent's message is refused before it is queued: no worker runs its turns
  // here, and it would wait for ever.
  const Called agent = call("POST", chat_ + "/queue", R"({"text":"later","agent_id":"helper"})");
  EXPECT_EQ(agent.status, 503) << agent.body;
  EXPECT_EQ(agent.error(), "agent_unavailable: the assistant is not configured");
  EXPECT_EQ(count("SELECT count(*) FROM conversation_queue"), 0);

  const Called r = call("POST", chat_ + "/queue", R"({"text":"now"})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string run(r.headers.find("rux-run-id").value_or(""));
  const std::string entry(r.json().at("id").as_string());
  const std::optional<JobRecord> job = job_keyed(conversation_ + ":queue:" + entry);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, run);
  EXPECT_EQ(started_run_of(entry), run);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 1);
}

TEST_F(LocalQueueRoutes, ADeadHolderOfTheChatIsClearedAndALiveOneWaitedFor) {
  // A claim without a job counts as dead 30 s after it was made.
  struct Case {
    const char* name;
    std::int64_t claimed_ago_s;
    bool starts;
  };
  const Case cases[] = {{"claimed 29 s ago", 29, false}, {"claimed 31 s ago", 31, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(state_.stores.conversations->start_run(
        organisation_, conversation_, store::StoredClaim{"ghost", std::nullopt, kNow.plus_seconds(-c.claimed_ago_s)}));
    const Called r = call("POST", chat_ + "/queue", R"({"text":")" + std::string(c.name) + R"("})");
    ASSERT_EQ(r.status, 201) << c.name << r.body;
    EXPECT_EQ(r.headers.find("rux-run-id").has_value(), c.starts) << c.name;
    if (!c.starts) {
      ASSERT_TRUE(state_.stores.conversations->delete_run(organisation_, conversation_, "ghost"));
      ASSERT_TRUE(state_.stores.conversation_ux->remove_queued_message(
          organisation_, conversation_, std::string(r.json().at("id").as_string()), {}));
    }
  }
}

TEST_F(LocalQueueRoutes, AChatHoldsAtMostTwentyWaitingMessages) {
  busy_with("first");
  for (int i = 0; i < 20; ++i) {
    const Called r = call("POST", chat_ + "/queue", R"({"text":"m)" + std::to_string(i) + R"(","client_message_id":"c)" +
                                                        std::to_string(i) + R"("})");
    ASSERT_EQ(r.status, 201) << i << r.body;
    EXPECT_EQ(r.json().at("position"), i);
  }
  const Called full = call("POST", chat_ + "/messages", R"({"text":"one more"})");
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.error(), "queue_full: a chat holds at most 20 queued messages");
  // A repeat of a waiting message is still answered with it.
  const Called repeat = call("POST", chat_ + "/queue", R"({"text":"m3","client_message_id":"c3"})");
  EXPECT_EQ(repeat.status, 201);
  EXPECT_EQ(repeat.json().at("position"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_queue"), 20);
}

TEST_F(LocalQueueRoutes, FailuresPauseTheQueueAndResumeStartsItsHead) {
  const std::string run = busy_with("first");
  for (const char* text : {"a", "b"}) ASSERT_EQ(call("POST", chat_ + "/queue", R"({"text":")" + std::string(text) + R"("})").status, 201);

  // The turn failed with two waiting: the queue pauses once, and nothing starts.
  finish(run, QueuePauseReason::Failed);
  boost::json::value paused = queue();
  EXPECT_EQ(paused.at("paused"), true);
  EXPECT_EQ(paused.at("paused_reason"), "failed");
  EXPECT_EQ(paused.at("items").as_array().size(), 2u);
  EXPECT_EQ(events("queue_paused"), 1);

  // Resuming while the assistant cannot run (no provider key) clears nothing: 503.
  state_.model_slot = std::make_shared<ModelSlot>();
  EXPECT_EQ(call("POST", chat_ + "/queue/resume").status, 503);
  // The pause cleared by hand, a start that fails for another reason than a lost right
  // or agent puts its entry back one version up and pauses the queue again.
  ASSERT_TRUE(state_.stores.conversation_ux->set_queue_paused(organisation_, conversation_, std::nullopt, {}));
  auto none = conversations::start_queued_turn(state_, organisation_, conversation_);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  paused = queue();
  EXPECT_EQ(paused.at("paused_reason"), "failed");
  EXPECT_EQ(paused.at("items").at(0).at("version"), 2);
  EXPECT_EQ(paused.at("items").as_array().size(), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_runs"), 0);

  // With the assistant back, resuming starts the head and names its run.
  state_.model_slot.reset();
  const Called resumed = call("POST", chat_ + "/queue/resume");
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  const std::string started(resumed.headers.find("rux-run-id").value_or(""));
  EXPECT_FALSE(started.empty());
  EXPECT_EQ(resumed.json().at("paused"), false);
  EXPECT_EQ(resumed.json().at("items").as_array().size(), 1u);
  EXPECT_EQ(events("queue_resumed"), 1);
}

TEST_F(LocalQueueRoutes, AnEntryPostsOnlyAsAnAuthorWhoMayStillWriteHere) {
  // Another person of the organisation lined a message up in the owner's chat (as a
  // share or a changed membership could leave it). With conversations with people off
  // and no chat agent, the start still checks the author: the queue pauses and nothing
  // is posted in the owner's chat under the other person's name.
  add_bob();
  queue_as_bob(std::nullopt);
  auto started = conversations::start_queued_turn(state_, organisation_, conversation_);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_FALSE(*started);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 0);
  const boost::json::value paused = queue();
  EXPECT_EQ(paused.at("paused_reason"), "failed");
  EXPECT_EQ(paused.at("items").at(0).at("version"), 2);
}

TEST_F(LocalQueueRoutes, AClientIdOfAnotherPersonsMessageIsRefused) {
  // The owner's message under client id c-1 is stored; an entry of another person that
  // carries the same client id must not take it over as its own.
  const Called first = call("POST", chat_ + "/messages", R"({"text":"mine","client_message_id":"c-1"})");
  ASSERT_EQ(first.status, 200) << first.body;
  finish(std::string(first.headers.find("rux-run-id").value_or("")));
  add_bob();
  // Bob may write here: an editor of the space, and the chat handed to him. Only the
  // reuse of the client id refuses his message.
  const WorkspaceMemberRecord member{organisation_, space_, "bob", WorkspaceRole::Editor, JoinedVia::Added, owner_,
                                     {}, {}, MemberType::User};
  ASSERT_TRUE(state_.stores.workspaces->put_members(std::span(&member, 1), {}, {}));
  ConversationRecord c = state_.stores.conversations->get_conversation(organisation_, conversation_)->value();
  c.user_id = "bob";
  ASSERT_TRUE(state_.stores.conversations->put_conversation(c));
  const std::int64_t stored = count("SELECT count(*) FROM conversation_messages");
  queue_as_bob("c-1");
  auto started = conversations::start_queued_turn(state_, organisation_, conversation_);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_FALSE(*started);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), stored);
  EXPECT_FALSE(job_keyed(conversation_ + ":c-1") && job_keyed(conversation_ + ":c-1")->created_by == "bob");
  auto stored_queue = state_.stores.conversation_ux->list_queue(organisation_, conversation_);
  ASSERT_TRUE(stored_queue);
  EXPECT_EQ(stored_queue->paused, QueuePauseReason::Failed);
}

TEST_F(LocalQueueRoutes, AMessageStoredBeforeItsChatWasTakenWaitsAsATurnOnIt) {
  auto taken = std::make_shared<ClaimTakenOnce>(state_.stores.conversations);
  state_.stores.conversations = taken;
  taken->armed = true;
  const Called posted = call("POST", chat_ + "/messages", R"({"text":"mine"})");
  ASSERT_EQ(posted.status, 202) << posted.body;
  // Stored once; the entry waits as a turn on that message, which it will not store again.
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 1);
  const std::string message = query_text(*sqlite_, "SELECT id FROM conversation_messages");
  EXPECT_EQ(posted.json().at("follow_up_of"), message.c_str());
  EXPECT_EQ(posted.json().at("text"), "mine");

  // The other run goes away: the entry starts, answering the stored message.
  ASSERT_TRUE(state_.stores.conversations->delete_run(organisation_, conversation_, "other-run"));
  auto started = conversations::start_queued_turn(state_, organisation_, conversation_);
  ASSERT_TRUE(started && *started);
  auto job = state_.stores.jobs->get_job((*started)->run_id);
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->payload.at("in_reply_to"), message.c_str());
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 1);
}

TEST_F(LocalQueueRoutes, AStartThatFailsAfterStoringComesBackAsATurnOnTheStoredMessage) {
  const std::string run = busy_with("first");
  const Called queued = call("POST", chat_ + "/queue", R"({"text":"second"})");
  ASSERT_EQ(queued.status, 201) << queued.body;
  // The head's start stores its message, then finds the chat taken by another run.
  auto taken = std::make_shared<ClaimTakenOnce>(state_.stores.conversations);
  state_.stores.conversations = taken;
  taken->armed = true;
  finish(run);
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 2);
  boost::json::value paused = queue();
  EXPECT_EQ(paused.at("paused_reason"), "failed");
  const std::string message = query_text(*sqlite_, "SELECT id FROM conversation_messages WHERE seq = 1");
  EXPECT_EQ(paused.at("items").at(0).at("follow_up_of"), message.c_str());
  EXPECT_EQ(paused.at("items").at(0).at("version"), 2);

  // Resumed once the other run is gone: the turn answers the stored message, which is
  // not stored a second time.
  ASSERT_TRUE(state_.stores.conversations->delete_run(organisation_, conversation_, "other-run"));
  const Called resumed = call("POST", chat_ + "/queue/resume");
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  auto job = state_.stores.jobs->get_job(std::string(resumed.headers.find("rux-run-id").value_or("")));
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->payload.at("in_reply_to"), message.c_str());
  EXPECT_EQ(count("SELECT count(*) FROM conversation_messages"), 2);
}

TEST_F(LocalQueueRoutes, ReorderAndRemove) {
  busy_with("first");
  std::vector<std::string> ids;
  for (const char* text : {"a", "b", "c"}) {
    const Called r = call("POST", chat_ + "/queue", R"({"text":")" + std::string(text) + R"("})");
    ASSERT_EQ(r.status, 201);
    ids.emplace_back(r.json().at("id").as_string());
  }
  // Not exactly the waiting messages: a conflict, nothing written.
  for (const std::string& body :
       {R"({"ids":[")" + ids[0] + R"(",")" + ids[1] + R"("]})",
        R"({"ids":[")" + ids[0] + R"(",")" + ids[0] + R"(",")" + ids[1] + R"("]})",
        R"({"ids":[")" + ids[0] + R"(",")" + ids[1] + R"(",")" + ids[2] + R"(","x"]})"}) {
    const Called r = call("PUT", chat_ + "/queue/order", body);
    EXPECT_EQ(r.status, 409) << body;
  }
  const Called reordered =
      call("PUT", chat_ + "/queue/order", R"({"ids":[")" + ids[2] + R"(",")" + ids[0] + R"(",")" + ids[1] + R"("]})");
  ASSERT_EQ(reordered.status, 200) << reordered.body;
  const boost::json::value order = reordered.json();
  const auto& items = order.at("items").as_array();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].at("id"), ids[2].c_str());
  EXPECT_EQ(items[0].at("version"), 2);
  EXPECT_EQ(events("queue_reordered"), 1);
  EXPECT_EQ(call("DELETE", chat_ + "/queue/" + ids[0]).status, 204);
  EXPECT_EQ(events("queued_message_removed"), 1);
  EXPECT_EQ(queue().at("items").as_array().size(), 2u);
}

}  // namespace
}  // namespace rux::local
