#include "core/domain/conversations/branches.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/conversation_ux_store.hpp"

namespace rux {
namespace {

constexpr Timestamp kNow{1'800'000'000, 0};

StoredMessage row(std::int64_t seq) {
  return StoredMessage{"m" + std::to_string(seq), seq, kNow, R"({"id":"m)" + std::to_string(seq) + R"("})", "[]"};
}

TEST(PlanForkSwitch, NewVersionPutsTheLiveTailAside) {
  // Four live messages; seq 2 already has two versions (2 shown).
  const BranchSet set{{row(0), row(1), row(2), row(3)},
                      {ForkRecord{2, 1, false, R"({"messages":[],"forks":[]})", kNow},
                       ForkRecord{2, 2, true, std::nullopt, kNow}}};
  StoredMessage edited = row(1);
  edited.id = "edited";
  const ForkTail new_tail{{edited}, {}};

  auto plan = plan_fork_switch(set, 1, new_tail, ForkSwitchMode::NewVersion, 0, kNow);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->delete_seqs, (std::vector<std::int64_t>{2, 3}));  // seq 1 is replaced by the write
  EXPECT_EQ(plan->messages, std::vector<StoredMessage>{edited});
  EXPECT_EQ(plan->delete_forks, (std::vector<std::pair<std::int64_t, std::int32_t>>{{2, 1}, {2, 2}}));
  ASSERT_EQ(plan->put_forks.size(), 2u);
  EXPECT_EQ(plan->put_forks[0].variant, 1);
  EXPECT_FALSE(plan->put_forks[0].active);
  auto aside = read_fork_tail(plan->put_forks[0].tail.value_or(""));
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->messages, (std::vector<StoredMessage>{row(1), row(2), row(3)}));
  EXPECT_EQ(aside->forks, set.forks);  // the later versions travel inside the snapshot
  EXPECT_EQ(plan->put_forks[1], (ForkRecord{1, 2, true, std::nullopt, kNow}));
  EXPECT_EQ(std::pair(plan->index, plan->count), std::pair(2u, 2u));

  // A third version at a point that has two.
  auto third = plan_fork_switch(set, 2, ForkTail{}, ForkSwitchMode::NewVersion, 0, kNow);
  ASSERT_TRUE(third);
  EXPECT_EQ(std::pair(third->index, third->count), std::pair(3u, 3u));
  EXPECT_EQ(third->delete_seqs, (std::vector<std::int64_t>{2, 3}));
}

TEST(MessageSearchText, TextWithMentionNamesThenAttachments) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"j({"id":"m","role":"user","parts":[{"type":"text","text":"hi [@Ana](rux-user:ana)"},)j"
       R"({"type":"text","text":"there"}],"attachments":[{"file_id":"f1","name":"a.pdf"},{"file_id":"f2","name":"b.png"}],)"
       R"("created_at":"2027-01-15T08:00:00Z"})",
       "hi Ana\nthere a.pdf b.png"},
      {R"({"id":"m","role":"user","parts":[],"attachments":[{"file_id":"f1","name":"a.pdf"}],"created_at":"2027-01-15T08:00:00Z"})",
       "a.pdf"},
      {R"({"id":"m","role":"user","parts":[{"type":"text","text":"  "}],"created_at":"2027-01-15T08:00:00Z"})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto message = ChatMessage::deserialize(c.json);
    ASSERT_TRUE(message) << c.json;
    EXPECT_EQ(message_search_text(*message), c.text) << c.json;
  }
  // Rows that do not read are skipped.
  const std::vector<StoredMessage> rows = {StoredMessage{"m", 0, kNow, cases[1].json, "[]"},
                                           StoredMessage{"x", 1, kNow, "{", "[]"}};
  EXPECT_EQ(parse_stored_messages(rows).size(), 1u);
}

TEST(CreateBranch, TheRecordFollowsTheSwitchUnlessTheChatWasDeleted) {
  testing::ConversationSetup s;
  s.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s.sqlite);
  const Principal ana = s.person("ana");
  const auto message = [&](const char* id, std::int64_t seq, const char* role) {
    const std::string json = R"({"id":")" + std::string(id) + R"(","role":")" + role +
                             R"(","parts":[{"type":"text","text":"x"}],"created_at":"2027-01-15T08:00:00Z"})";
    return StoredMessage{id, seq, kNow, json, "[]"};
  };
  const auto switch_at_answer = [&](ConversationRecord& in_hand) {
    auto set = load_branches(s.state, "o1", in_hand.id);
    EXPECT_TRUE(set);
    auto plan = plan_fork_switch(*set, 1, ForkTail{}, ForkSwitchMode::NewVersion, 0, s.clock->now());
    EXPECT_TRUE(plan);
    return create_branch(s.state, ana, in_hand, *plan, "a", BranchKind::Regenerate, "run-1", 1);
  };

  // Another writer pinned the chat meanwhile: the pin stays, the count follows the switch.
  ConversationRecord kept = s.conversation("c1", "ana", "w1");
  for (const auto& m : {message("q", 0, "user"), message("a", 1, "assistant"), message("q2", 2, "user")})
    ASSERT_TRUE(s.state.stores.conversations->append_message("o1", "c1", m));
  ConversationRecord pinned = kept;
  pinned.pinned = true;
  pinned.message_count = 3;
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(pinned));
  auto done = switch_at_answer(kept);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(std::pair(done->variant, done->variant_count), std::pair(2u, 2u));
  auto stored = s.state.stores.conversations->get_conversation("o1", "c1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE((*stored)->pinned);
  EXPECT_EQ((*stored)->message_count, 1);
  EXPECT_EQ(kept.message_count, 1);

  // The chat is gone by the time the record would follow: it is not stored back.
  ConversationRecord gone = kept;
  gone.id = "c2";
  for (const auto& m : {message("q", 0, "user"), message("a", 1, "assistant")})
    ASSERT_TRUE(s.state.stores.conversation_ux->apply_fork_changes("o1", "c2", store::ForkChanges{{}, {m}, {}, {}}, {}));
  auto refused = switch_at_answer(gone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(refused.error().message, "conversation not found");
  auto absent = s.state.stores.conversations->get_conversation("o1", "c2");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

}  // namespace
}  // namespace rux
