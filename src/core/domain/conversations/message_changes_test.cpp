#include "core/domain/conversations/message_changes.hpp"

#include <gtest/gtest.h>

namespace rux::conversations {
namespace {

TEST(TombstoneInHistory, KeepsTheRoleOfTheReplyAndNothingElse) {
  struct Case {
    const char* history;
    const char* tombstone;
  };
  const Case cases[] = {
      {R"([{"role":"user","content":[{"type":"text","text":"hi"}]}])",
       R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"user"}])"},
      // A reply of tool calls and results becomes one assistant message.
      {R"([{"role":"assistant","content":[]},{"role":"user","content":[]},{"role":"assistant","content":[]}])",
       R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"assistant"}])"},
      {R"([{"role":"user","content":[]},{"role":"assistant","content":[]}])",
       R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"assistant"}])"},
      {"[]", "[]"},
      {R"([{"content":[]}])", R"([{"content":[]}])"},
      {R"([{"role":7}])", R"([{"role":7}])"},
  };
  for (const Case& c : cases) {
    const auto out = tombstone_in_history(c.history);
    ASSERT_TRUE(out) << c.history;
    EXPECT_EQ(*out, c.tombstone) << c.history;
  }
  const auto broken = tombstone_in_history(R"({"role":"user"})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().status, 500);
}

TEST(DiscardCompactionSummaries, OnlyLaterMessagesLoseTheirSummaries) {
  const Timestamp cutoff = Timestamp::from_unix_nanos(1'000'000'000);
  struct Case {
    std::int64_t created_ns;
    const char* history;
    const char* after;  // "" when unchanged
  };
  const Case cases[] = {
      {1'000'000'000, R"([{"role":"assistant","content":[{"type":"compaction","content":"s"}]}])", ""},
      {1'000'000'001, R"([{"role":"assistant","content":[{"type":"compaction","content":"s"}]}])",
       R"([{"content":[{"text":"[An earlier summary was discarded.]","type":"text"}],"role":"assistant"}])"},
      {2'000'000'000,
       R"([{"role":"assistant","content":[{"type":"compaction","content":"s"},{"type":"text","text":"t"}]}])",
       R"([{"content":[{"text":"t","type":"text"}],"role":"assistant"}])"},
      // The word inside ordinary text passes the quick check and changes nothing.
      {2'000'000'000, R"([{"role":"user","content":[{"type":"text","text":"\"compaction\""}]}])", ""},
      {2'000'000'000, R"([{"role":"user","content":[{"type":"text","text":"plain"}]}])", ""},
  };
  for (const Case& c : cases) {
    StoredMessage m;
    m.created_at = Timestamp::from_unix_nanos(c.created_ns);
    m.api_json = c.history;
    const auto changed = discard_compaction_summaries(m, cutoff);
    ASSERT_TRUE(changed) << c.history;
    EXPECT_EQ(*changed, std::string_view(c.after) != "") << c.history;
    EXPECT_EQ(m.api_json, *c.after ? c.after : c.history);
  }
}

}  // namespace
}  // namespace rux::conversations
