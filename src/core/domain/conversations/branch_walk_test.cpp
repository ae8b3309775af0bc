#include "core/domain/conversations/branch_walk.hpp"

#include <gtest/gtest.h>

#include "base/record_codec.hpp"

namespace rux::conversations {
namespace {

StoredMessage message(const char* id, std::int64_t seq, const char* text) {
  return StoredMessage{id, seq, Timestamp{1'700'000'000, 0}, text, "[]"};
}

ForkRecord fork(std::int64_t seq, std::int32_t variant, std::optional<ForkTail> tail) {
  return ForkRecord{seq, variant, false,
                    tail ? std::optional<std::string>(write_record(*tail)) : std::nullopt, Timestamp{1'700'000'000, 0}};
}

// Current m1, m2; a version at 2 holding m2 (an older copy) and m3, with a nested
// version at 3 holding another m3; a version without a tail.
struct Versions {
  std::vector<StoredMessage> messages = {message("m1", 1, "a"), message("m2", 2, "b")};
  std::vector<ForkRecord> forks = {
      fork(2, 1,
           ForkTail{{message("m2", 2, "b-old"), message("m3", 3, "c")},
                    {fork(3, 1, ForkTail{{message("m3", 3, "c-nested")}, {}})}}),
      fork(2, 2, std::nullopt),
  };
};

TEST(BranchWalk, VisitsEveryCopyAndReturnsOnlyWhatChanged) {
  const Versions v;
  auto seen = collect_branch_messages(v.messages, v.forks);
  ASSERT_TRUE(seen);
  std::vector<std::string> texts;
  for (const auto& m : *seen) texts.push_back(m.chat_json);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "b-old", "c", "c-nested"}));

  // Every copy of m3 changes: only the version record that holds them comes back, with
  // both copies (the nested one too) rewritten.
  auto walked = walk_branch_messages(v.messages, v.forks, [](StoredMessage& m) -> Result<bool> {
    if (m.id != "m3") return false;
    m.chat_json = "erased";
    return true;
  });
  ASSERT_TRUE(walked && *walked);
  EXPECT_TRUE((*walked)->messages.empty());
  ASSERT_EQ((*walked)->forks.size(), 1u);
  auto again = collect_branch_messages({}, (*walked)->forks);
  ASSERT_TRUE(again);
  texts.clear();
  for (const auto& m : *again) texts.push_back(m.chat_json);
  EXPECT_EQ(texts, (std::vector<std::string>{"b-old", "erased", "erased"}));

  // A message present both as current and in a version is changed in both places.
  walked = walk_branch_messages(v.messages, v.forks, [](StoredMessage& m) -> Result<bool> {
    if (m.id != "m2") return false;
    m.chat_json += "!";
    return true;
  });
  ASSERT_TRUE(walked && *walked);
  ASSERT_EQ((*walked)->messages.size(), 1u);
  EXPECT_EQ((*walked)->messages[0].chat_json, "b!");
  EXPECT_EQ((*walked)->forks.size(), 1u);

  auto unchanged = walk_branch_messages(v.messages, v.forks, [](StoredMessage&) -> Result<bool> { return false; });
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
}

TEST(BranchWalk, AnUnreadableTailOrAVisitorErrorEndsTheWalk) {
  Versions v;
  v.forks.push_back(ForkRecord{4, 1, false, std::string("{not json"), Timestamp{}});
  auto walked = walk_branch_messages(v.messages, v.forks, [](StoredMessage&) -> Result<bool> { return false; });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().code, "internal");

  auto refused = walk_branch_messages(v.messages, {}, [](StoredMessage&) -> Result<bool> {
    return std::unexpected(AppError::make(409, "conflict", "no"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "conflict");
}

}  // namespace
}  // namespace rux::conversations
