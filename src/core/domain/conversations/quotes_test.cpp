// Which messages a reply may quote, and how a stored quote reads back.
#include "core/domain/conversations/quotes.hpp"

#include <gtest/gtest.h>

#include "base/unicode_text.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/store/conversation_store.hpp"

namespace rux::conversations {
namespace {

constexpr Timestamp kNow{1'800'000'000, 0};

ChatMessage message(const char* id, ChatRole role, const char* text, bool deleted = false) {
  ChatMessage m;
  m.id = id;
  m.role = role;
  m.parts = {TextPart{text}};
  m.created_at = kNow;
  if (deleted) m.deleted_at = kNow;
  return m;
}

struct QuotesTest : ::testing::Test {
  QuotesTest() {
    auto clock = std::make_shared<ManualClock>(kNow);
    state.clock = clock;
    state.ids = std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(3));
    state.stores = store::Stores::in_memory(clock, clock);
    conversation.id = "c1";
    conversation.organisation_id = "o1";
    conversation.user_id = "u1";
    EXPECT_TRUE(state.stores.conversations->create_conversation(conversation, {}));
    const ChatMessage live[] = {message("m0", ChatRole::User, "first question"),
                                message("m1", ChatRole::System, "a notice"),
                                message("m2", ChatRole::Assistant, "an answer", true),
                                message("m3", ChatRole::Assistant, "later"),
                                message("m4", ChatRole::User, "last")};
    std::int64_t seq = 0;
    for (const ChatMessage& m : live) {
      EXPECT_TRUE(state.stores.conversations->append_message("o1", "c1",
                                                             StoredMessage{m.id, seq, kNow, m.serialize(), "[]"}));
      stored.push_back(StoredMessage{m.id, seq++, kNow, m.serialize(), "[]"});
    }
  }
  AppState state;
  ConversationRecord conversation;
  std::vector<StoredMessage> stored;
};

TEST_F(QuotesTest, OnlyALiveMessageBeforeTheBoundMayBeQuoted) {
  struct Case {
    const char* id;
    std::optional<std::string_view> bound;
    bool quotable;
  };
  const Case cases[] = {
      {"m0", std::nullopt, true},  {" m0 ", std::nullopt, true}, {"m4", std::nullopt, true},
      {"", std::nullopt, false},   {"m1", std::nullopt, false},  {"m2", std::nullopt, false},  // notice, deleted
      {"gone", std::nullopt, false},
      {"m0", "m3", true},          {"m3", "m3", false},          {"m4", "m3", false},  // the bound itself, a later one
  };
  for (const Case& c : cases) {
    auto got = check_quote(stored, conversation, QuoteInput{c.id}, c.bound);
    EXPECT_EQ(got.has_value(), c.quotable) << "'" << c.id << "' before " << c.bound.value_or("(none)");
    if (got) {
      EXPECT_EQ(got->id, std::string(trim_white_space(c.id)));
    } else {
      EXPECT_EQ(got.error().code, "validation_failed");
      EXPECT_EQ(got.error().message, "quote must name a message of this conversation that is still in it");
    }
  }
}

TEST_F(QuotesTest, AStoredQuoteReadsAsTheQuotedMessageReadsNow) {
  const auto shown = [&](const char* quoted) {
    ChatMessage reply = message("r", ChatRole::User, "re");
    reply.quote = MessageQuote{};
    reply.quote->message_id = quoted;
    auto loaded = load_quoted_message(state, "o1", "c1", reply);
    EXPECT_TRUE(loaded);
    return loaded ? loaded->quote.value_or(MessageQuote{}) : MessageQuote{};
  };
  const MessageQuote live = shown("m0");
  EXPECT_EQ(live.excerpt, "first question");
  EXPECT_EQ(live.created_at, kNow);
  EXPECT_FALSE(live.deleted);
  // Deleted, a notice, or no longer there: only the id, marked deleted.
  for (const char* gone : {"m2", "m1", "nope"})
    EXPECT_EQ(shown(gone), (MessageQuote{.message_id = gone, .author = std::nullopt, .author_name = std::nullopt, .created_at = std::nullopt, .excerpt = std::nullopt, .deleted = true})) << gone;

  // A message without a quote, or in a conversation that is gone, comes back unchanged.
  const ChatMessage plain = message("p", ChatRole::User, "plain");
  EXPECT_EQ(load_quoted_message(state, "o1", "c1", plain)->quote, std::nullopt);
  ChatMessage elsewhere = message("q", ChatRole::User, "re");
  elsewhere.quote = MessageQuote{};
  elsewhere.quote->message_id = "m0";
  EXPECT_EQ(load_quoted_message(state, "o1", "c-gone", elsewhere)->quote, elsewhere.quote);
}

}  // namespace
}  // namespace rux::conversations
