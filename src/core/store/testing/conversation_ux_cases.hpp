// Conversation queue, fork and feedback cases over every back end: queue order, the
// version and started checks of each queue write (and that a refused write commits no
// events), the all-or-nothing reorder, fork switches that rewrite messages, one rating
// per person and message, and the deletion that leaves nothing of a conversation.
#pragma once

#include <string>
#include <vector>

#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ConversationUxCases : public StoreCasesTest<BackEnd> {
 protected:
  ConversationUxStore& ux() { return *this->stores().conversation_ux; }

  QueuedMessageRecord queued(std::string id, std::int64_t position, std::int64_t version = 1) const {
    QueuedMessageRecord r;
    r.id = std::move(id);
    r.organisation_id = "o1";
    r.conversation_id = "c1";
    r.author_id = "u1";
    r.text = "text of " + r.id;
    r.position = position;
    r.version = version;
    r.created_at = this->t_;
    r.updated_at = this->t_;
    return r;
  }
  void enqueue(const QueuedMessageRecord& r) {
    auto written = ux().put_queued_message(r, {});
    ASSERT_TRUE(written) << written.error().chain_text();
    ASSERT_TRUE(*written) << r.id << " was taken";
  }
  // The waiting entries as "id@position/version ...", and the pause.
  std::string queue() {
    auto q = ux().list_queue("o1", "c1");
    EXPECT_TRUE(q) << q.error().chain_text();
    if (!q) return "";
    std::string out;
    for (const auto& e : q->entries)
      out += e.id + "@" + std::to_string(e.position) + "/" + std::to_string(e.version) + " ";
    if (q->paused) out += std::string("paused:") + std::string(enum_text(*q->paused));
    return out;
  }
  QueuedMessageOutcome start(const QueuedMessageRecord& read, const char* run, const char* event_id) {
    auto e = this->events({event_id});
    auto outcome = ux().mark_queued_started(read, run, e);
    EXPECT_TRUE(outcome);
    return outcome ? *outcome : QueuedMessageOutcome::NotQueued;
  }
};

TYPED_TEST_SUITE_P(ConversationUxCases);

TYPED_TEST_P(ConversationUxCases, QueueListsWaitingEntriesByPositionThenId) {
  // Sequence numbers 3, 1, 2 list as 1, 2, 3; equal positions fall back to the id.
  this->enqueue(this->queued("m3", 3));
  this->enqueue(this->queued("m1", 1));
  this->enqueue(this->queued("m2", 2));
  this->enqueue(this->queued("m0b", 0));
  this->enqueue(this->queued("m0a", 0));
  EXPECT_EQ(this->queue(), "m0a@0/1 m0b@0/1 m1@1/1 m2@2/1 m3@3/1 ");

  // A started entry is never listed; a paused empty queue still says it is paused.
  for (const char* id : {"m0a", "m0b", "m1", "m2", "m3"})
    ASSERT_EQ(this->start(this->queued(id, 0), "run", "e"), QueuedMessageOutcome::Applied);
  EXPECT_EQ(this->queue(), "");
  ASSERT_TRUE(this->ux().set_queue_paused("o1", "c1", QueuePauseReason::Stopped, {}));
  EXPECT_EQ(this->queue(), "paused:stopped");
  ASSERT_TRUE(this->ux().set_queue_paused("o1", "c1", std::nullopt, {}));
  EXPECT_EQ(this->queue(), "");
}

TYPED_TEST_P(ConversationUxCases, SingleEntryWritesCheckVersionAndStart) {
  this->enqueue(this->queued("m1", 0, 4));
  this->enqueue(this->queued("m2", 1, 1));
  ASSERT_EQ(this->start(this->queued("m2", 1, 1), "run-a", "s0"), QueuedMessageOutcome::Applied);

  QueuedMessageRecord edited = this->queued("m1", 0, 5);
  edited.text = "edited";
  struct Case {
    const char* name;
    QueuedMessageRecord record;
    std::int64_t expected;
    QueuedMessageOutcome outcome;
  };
  const Case cases[] = {
      {"stale version", edited, 3, QueuedMessageOutcome::VersionChanged},
      {"started entry, right version", this->queued("m2", 1, 2), 1, QueuedMessageOutcome::NotQueued},
      {"no such entry", this->queued("m9", 0), 1, QueuedMessageOutcome::NotQueued},
      {"current version", edited, 4, QueuedMessageOutcome::Applied},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "u" + std::to_string(n++);
    auto e = this->events({id.c_str()});
    auto outcome = this->ux().update_queued_message(c.record, c.expected, e);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(*outcome, c.outcome) << c.name;
    EXPECT_EQ(this->committed(id), c.outcome == QueuedMessageOutcome::Applied) << c.name;
  }
  // Stored as passed: the caller's version, not one the store made up.
  EXPECT_EQ(this->queue(), "m1@0/5 ");

  // Removal: a started entry stays and is NotQueued; a waiting one goes.
  auto e1 = this->events({"r1"});
  EXPECT_EQ(this->ux().remove_queued_message("o1", "c1", "m2", e1), QueuedMessageOutcome::NotQueued);
  EXPECT_FALSE(this->committed("r1"));
  auto e2 = this->events({"r2"});
  EXPECT_EQ(this->ux().remove_queued_message("o1", "c1", "m1", e2), QueuedMessageOutcome::Applied);
  EXPECT_TRUE(this->committed("r2"));
  EXPECT_EQ(this->queue(), "");

  // A put writes new ids only: a started entry stays started (waiting again, it would
  // get a second turn) and a waiting one keeps its content; a removed entry's id is free.
  this->enqueue(this->queued("m3", 2, 1));
  struct Put {
    const char* name;
    QueuedMessageRecord record;
    bool written;
  };
  const Put puts[] = {
      {"started id", this->queued("m2", 7, 1), false},
      {"waiting id", this->queued("m3", 9, 6), false},
      {"removed id", this->queued("m1", 5, 1), true},
  };
  int m = 0;
  for (const Put& p : puts) {
    const std::string id = "p" + std::to_string(m++);
    auto e = this->events({id.c_str()});
    auto written = this->ux().put_queued_message(p.record, e);
    ASSERT_TRUE(written) << p.name;
    EXPECT_EQ(*written, p.written) << p.name;
    EXPECT_EQ(this->committed(id), p.written) << p.name;
  }
  EXPECT_EQ(this->queue(), "m3@2/1 m1@5/1 ");
  EXPECT_EQ(this->start(this->queued("m2", 1, 1), "run-a", "s1"), QueuedMessageOutcome::Applied);
  EXPECT_FALSE(this->committed("s1"));
}

TYPED_TEST_P(ConversationUxCases, StartingAnEntryOnceSameRunAgainOtherRunRefused) {
  this->enqueue(this->queued("m1", 0, 2));
  EXPECT_EQ(this->start(this->queued("m1", 0, 1), "run-a", "stale"), QueuedMessageOutcome::VersionChanged);
  EXPECT_FALSE(this->committed("stale"));
  EXPECT_EQ(this->start(this->queued("m1", 0, 2), "run-a", "first"), QueuedMessageOutcome::Applied);
  EXPECT_TRUE(this->committed("first"));
  // The same run asking again is answered Applied and writes nothing a second time.
  EXPECT_EQ(this->start(this->queued("m1", 0, 2), "run-a", "again"), QueuedMessageOutcome::Applied);
  EXPECT_FALSE(this->committed("again"));
  EXPECT_EQ(this->start(this->queued("m1", 0, 2), "run-b", "other"), QueuedMessageOutcome::NotQueued);
  EXPECT_EQ(this->start(this->queued("m9", 0, 1), "run-a", "none"), QueuedMessageOutcome::NotQueued);
}

TYPED_TEST_P(ConversationUxCases, AdmissionJudgesTheStoredQueue) {
  // Two waiting entries of u1 (limits 3 per chat, 2 per author) and a follow-up, which
  // counts towards neither limit.
  const QueueLimits limits{.per_conversation = 3, .per_author = 2};
  auto admit = [&](QueuedMessageRecord r, QueuePlacement placement, const char* event_id) {
    auto e = this->events({event_id});
    auto out = this->ux().admit_queued_message(r, placement, limits, e);
    EXPECT_TRUE(out) << out.error().chain_text();
    return out ? *out : QueueAdmissionOutcome{};
  };
  QueuedMessageRecord first = this->queued("a", 99);
  first.client_message_id = "c-1";
  EXPECT_EQ(admit(first, QueuePlacement::Last, "a").entry.position, 0);
  EXPECT_EQ(admit(this->queued("b", 99), QueuePlacement::Last, "b").entry.position, 1);
  QueuedMessageRecord follow = this->queued("f", 99);
  follow.follow_up_of = "m1";
  const QueueAdmissionOutcome head = admit(follow, QueuePlacement::First, "f");
  EXPECT_EQ(head.admission, QueueAdmission::Added);
  EXPECT_EQ(head.waiting, 2u);
  EXPECT_EQ(this->queue(), "f@-1/1 a@0/1 b@1/1 ");

  QueuedMessageRecord repeat = this->queued("a2", 0);
  repeat.client_message_id = "c-1";
  QueuedMessageRecord other = this->queued("x", 0);
  other.author_id = "u2";
  QueuedMessageRecord third_of_u1 = this->queued("y", 0);
  struct Case {
    const char* name;
    QueuedMessageRecord record;
    QueueAdmission admission;
    const char* entry_id;
  };
  const Case cases[] = {
      {"same client id", repeat, QueueAdmission::Repeat, "a"},
      {"author at the limit", third_of_u1, QueueAdmission::AuthorFull, ""},
      {"another author", other, QueueAdmission::Added, "x"},
      {"chat at the limit", this->queued("z", 0), QueueAdmission::QueueFull, ""},
      {"repeat of a full chat", repeat, QueueAdmission::Repeat, "a"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "k" + std::to_string(n++);
    auto e = this->events({id.c_str()});
    auto out = this->ux().admit_queued_message(c.record, QueuePlacement::Last, limits, e);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->admission, c.admission) << c.name;
    EXPECT_EQ(out->entry.id, c.entry_id) << c.name;
    EXPECT_EQ(this->committed(id), c.admission == QueueAdmission::Added) << c.name;
  }
  EXPECT_EQ(this->queue(), "f@-1/1 a@0/1 b@1/1 x@2/1 ");

  // A started entry goes back only for the run that started it, as the record passed.
  ASSERT_EQ(this->start(this->queued("a", 0), "run-a", "s"), QueuedMessageOutcome::Applied);
  QueuedMessageRecord back = this->queued("a", 0, 2);
  EXPECT_EQ(this->ux().return_started_message(back, "run-b"), false);
  EXPECT_EQ(this->ux().return_started_message(this->queued("nope", 0), "run-a"), false);
  EXPECT_EQ(this->queue(), "f@-1/1 b@1/1 x@2/1 ");
  EXPECT_EQ(this->ux().return_started_message(back, "run-a"), true);
  EXPECT_EQ(this->queue(), "f@-1/1 a@0/2 b@1/1 x@2/1 ");
  EXPECT_EQ(this->ux().return_started_message(back, "run-a"), false);
}

TYPED_TEST_P(ConversationUxCases, ReorderIsAllOrNothing) {
  this->enqueue(this->queued("a", 0, 1));
  this->enqueue(this->queued("b", 1, 3));
  this->enqueue(this->queued("c", 2, 1));
  this->enqueue(this->queued("d", 3, 1));

  // One stale item among current ones changes nothing and commits nothing.
  const std::vector<QueueOrderItem> stale{{"c", 1}, {"b", 2}, {"a", 1}};
  auto e1 = this->events({"stale"});
  auto changed = this->ux().reorder_queue("o1", "c1", stale, e1);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_FALSE(this->committed("stale"));
  EXPECT_EQ(this->queue(), "a@0/1 b@1/3 c@2/1 d@3/1 ");

  // A started entry in the order is a changed queue too.
  ASSERT_EQ(this->start(this->queued("d", 3, 1), "run", "s"), QueuedMessageOutcome::Applied);
  const std::vector<QueueOrderItem> with_started{{"d", 1}, {"a", 1}};
  EXPECT_EQ(this->ux().reorder_queue("o1", "c1", with_started, {}), true);

  // All current: positions by index, each named version one up.
  const std::vector<QueueOrderItem> current{{"c", 1}, {"a", 1}, {"b", 3}};
  auto e2 = this->events({"ok"});
  EXPECT_EQ(this->ux().reorder_queue("o1", "c1", current, e2), false);
  EXPECT_TRUE(this->committed("ok"));
  EXPECT_EQ(this->queue(), "c@0/2 a@1/2 b@2/4 ");

  // An empty order changes nothing but still commits its events.
  auto e3 = this->events({"empty"});
  EXPECT_EQ(this->ux().reorder_queue("o1", "c1", {}, e3), false);
  EXPECT_TRUE(this->committed("empty"));
  EXPECT_EQ(this->queue(), "c@0/2 a@1/2 b@2/4 ");
}

TYPED_TEST_P(ConversationUxCases, ForkChangesRewriteMessagesAndForks) {
  ConversationStore& conversations = *this->stores().conversations;
  for (std::int64_t seq : {1, 2, 3})
    ASSERT_TRUE(conversations.append_message("o1", "c1", StoredMessage{"m" + std::to_string(seq), seq, this->t_, "{}", "[]"}));
  auto fork = [&](std::int64_t seq, std::int32_t variant, bool active) {
    ForkRecord f;
    f.fork_seq = seq;
    f.variant = variant;
    f.active = active;
    f.created_at = this->t_;
    return f;
  };
  ForkChanges first;
  first.written_forks = {fork(2, 2, false), fork(2, 1, true), fork(1, 1, true)};
  ASSERT_TRUE(this->ux().apply_fork_changes("o1", "c1", first, {}));

  // Seq 2 is rewritten (removal first, then the new row), 3 removed, 1 untouched; a
  // removal of a fork that is not there is no error.
  ForkChanges second;
  second.removed_message_seqs = {2, 3};
  second.written_messages = {StoredMessage{"m2-new", 2, this->t_, "{}", "[]"}};
  second.removed_forks = {{2, 1}, {9, 9}};
  second.written_forks = {fork(2, 2, true)};
  auto e = this->events({"switch"});
  ASSERT_TRUE(this->ux().apply_fork_changes("o1", "c1", second, e));
  EXPECT_TRUE(this->committed("switch"));

  auto messages = conversations.list_messages("o1", "c1");
  ASSERT_TRUE(messages);
  std::string ids;
  for (const auto& m : *messages) ids += std::to_string(m.seq) + ":" + m.id + " ";
  EXPECT_EQ(ids, "1:m1 2:m2-new ");
  auto forks = this->ux().list_forks("o1", "c1");
  ASSERT_TRUE(forks);
  EXPECT_EQ(*forks, (std::vector<ForkRecord>{fork(1, 1, true), fork(2, 2, true)}));
}

TYPED_TEST_P(ConversationUxCases, FeedbackIsOnePerPersonAndMessage) {
  auto rating = [&](const char* message, const char* user, Feedback f) {
    return FeedbackRecord{message, user, f, this->t_};
  };
  ASSERT_TRUE(this->ux().put_feedback("o1", "c1", rating("m1", "u1", Feedback::Up), {}));
  ASSERT_TRUE(this->ux().put_feedback("o1", "c1", rating("m1", "u1", Feedback::Down), {}));
  ASSERT_TRUE(this->ux().put_feedback("o1", "c1", rating("m1", "u2", Feedback::Up), {}));
  ASSERT_TRUE(this->ux().put_feedback("o1", "c2", rating("m7", "u1", Feedback::Up), {}));
  auto mine = this->ux().list_feedback("o1", "c1", "u1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, std::vector<FeedbackRecord>{rating("m1", "u1", Feedback::Down)});

  auto e = this->events({"cleared"});
  ASSERT_TRUE(this->ux().delete_feedback("o1", "c1", "m5", "u1", e));  // nothing there: still committed
  EXPECT_TRUE(this->committed("cleared"));
  ASSERT_TRUE(this->ux().delete_feedback("o1", "c1", "m1", "u1", {}));
  EXPECT_EQ(this->ux().list_feedback("o1", "c1", "u1")->size(), 0u);
  EXPECT_EQ(this->ux().list_feedback("o1", "c1", "u2")->size(), 1u);
}

TYPED_TEST_P(ConversationUxCases, DeletingAConversationLeavesNothingOfIt) {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "u1";
  c.workspace_id = "s1";
  c.title = "Kept apart";
  c.created_at = c.updated_at = this->t_;
  ConversationRecord other = c;
  other.id = "c2";
  other.pinned = true;
  ConversationRecord no_space = c;
  no_space.id = "c3";
  no_space.workspace_id = std::nullopt;
  for (const auto& r : {c, other, no_space}) ASSERT_TRUE(this->ux().save_conversation(r, {}));
  auto all = this->ux().list_space_conversations_all("o1", "s1", "u1");
  ASSERT_TRUE(all);
  std::vector<ConversationSummary> sorted = *all;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_EQ(sorted, (std::vector<ConversationSummary>{{"c1", "Kept apart", false}, {"c2", "Kept apart", true}}));

  ConversationStore& conversations = *this->stores().conversations;
  ASSERT_TRUE(conversations.append_message("o1", "c1", StoredMessage{"m1", 1, this->t_, "{}", "[]"}));
  ASSERT_TRUE(conversations.start_run("o1", "c1", StoredClaim{"run", std::nullopt, this->t_}));
  this->enqueue(this->queued("q1", 0));
  this->enqueue(this->queued("q2", 1));
  ASSERT_EQ(this->start(this->queued("q2", 1), "run", "s"), QueuedMessageOutcome::Applied);
  ASSERT_TRUE(this->ux().set_queue_paused("o1", "c1", QueuePauseReason::Failed, {}));
  ForkChanges forks;
  forks.written_forks = {ForkRecord{1, 1, true, std::nullopt, this->t_}};
  ASSERT_TRUE(this->ux().apply_fork_changes("o1", "c1", forks, {}));
  ASSERT_TRUE(this->ux().put_feedback("o1", "c1", FeedbackRecord{"m1", "u1", Feedback::Up, this->t_}, {}));

  auto e = this->events({"deleted"});
  ASSERT_TRUE(this->ux().delete_conversation(c, e));
  EXPECT_TRUE(this->committed("deleted"));
  EXPECT_EQ(this->queue(), "");
  EXPECT_EQ(this->ux().list_forks("o1", "c1")->size(), 0u);
  EXPECT_EQ(this->ux().list_feedback("o1", "c1", "u1")->size(), 0u);
  EXPECT_FALSE(conversations.get_conversation("o1", "c1").value());
  EXPECT_EQ(conversations.list_messages("o1", "c1")->size(), 0u);
  // The run claim went too: another run can take the conversation.
  EXPECT_FALSE(conversations.start_run("o1", "c1", StoredClaim{"next", std::nullopt, this->t_}).value());
  // The started entry went with it: putting the id again is a fresh waiting entry.
  this->enqueue(this->queued("q2", 0));
  EXPECT_EQ(this->queue(), "q2@0/1 ");
  // Other conversations are untouched; deleting one with nothing stored still commits.
  EXPECT_TRUE(conversations.get_conversation("o1", "c2").value());
  ConversationRecord ghost = c;
  ghost.id = "ghost";
  auto e2 = this->events({"ghost"});
  ASSERT_TRUE(this->ux().delete_conversation(ghost, e2));
  EXPECT_TRUE(this->committed("ghost"));
}

REGISTER_TYPED_TEST_SUITE_P(ConversationUxCases, QueueListsWaitingEntriesByPositionThenId,
                            SingleEntryWritesCheckVersionAndStart, StartingAnEntryOnceSameRunAgainOtherRunRefused,
                            AdmissionJudgesTheStoredQueue, ReorderIsAllOrNothing, ForkChangesRewriteMessagesAndForks,
                            FeedbackIsOnePerPersonAndMessage, DeletingAConversationLeavesNothingOfIt);

}  // namespace rux::store::testing
