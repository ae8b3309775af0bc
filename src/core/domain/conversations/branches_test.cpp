#include "core/domain/conversations/branches.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rux
