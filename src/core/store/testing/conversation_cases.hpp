// Conversation cases over every back end: conversations paged from the highest id, the
// narrow updates, messages appended once per seq and read back in seq order whatever
// order they came in, and the run claim's protocol under a moving clock.
#pragma once

#include <string>
#include <vector>

#include "core/store/conversation_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ConversationCases : public StoreCasesTest<BackEnd> {
 protected:
  ConversationStore& conversations() { return *this->stores().conversations; }

  ConversationRecord conversation(std::string id, std::string user_id = "u1",
                                  std::optional<std::string> space_id = "s1") const {
    ConversationRecord c;
    c.id = std::move(id);
    c.organisation_id = "o1";
    c.user_id = std::move(user_id);
    c.title = "About " + c.id;
    c.created_at = this->t_;
    c.updated_at = this->t_;
    c.workspace_id = std::move(space_id);
    return c;
  }
  StoredMessage message(std::int64_t seq, std::string id) const {
    return StoredMessage{std::move(id), seq, this->t_, R"({"text":")" + std::to_string(seq) + "\"}", "[]"};
  }
  void put(const ConversationRecord& c) { ASSERT_TRUE(conversations().put_conversation(c)); }
  void append(std::int64_t seq, std::string id) {
    auto appended = conversations().append_message("o1", "c1", message(seq, std::move(id)));
    ASSERT_TRUE(appended) << appended.error().chain_text();
  }
  static std::string seqs(const StoreResult<std::vector<StoredMessage>>& messages) {
    EXPECT_TRUE(messages);
    std::string out;
    for (const auto& m : *messages) out += std::to_string(m.seq) + " ";
    return out;
  }
  std::optional<StoredClaim> claim_held() {
    // start_run of a run that never holds anything answers the holder, changing nothing.
    auto held = conversations().start_run("o1", "c1", StoredClaim{"probe", std::nullopt, this->t_});
    EXPECT_TRUE(held);
    if (held && !*held) {
      EXPECT_TRUE(conversations().delete_run("o1", "c1", "probe"));
    }
    return held ? *held : std::nullopt;
  }
};

TYPED_TEST_SUITE_P(ConversationCases);

TYPED_TEST_P(ConversationCases, SpaceConversationsPageFromTheHighestId) {
  for (const ConversationRecord& c :
       {this->conversation("c2"), this->conversation("c1"), this->conversation("c3"),
        this->conversation("c4", "u1", std::nullopt), this->conversation("c5", "u2"),
        this->conversation("c6", "u1", "s2")})
    this->put(c);

  struct Case {
    std::optional<std::string> before;
    std::uint32_t limit;
    const char* ids;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {std::nullopt, 2, "c3 c2 ", "c2"},
      {"c2", 2, "c1 ", std::nullopt},
      {std::nullopt, 3, "c3 c2 c1 ", std::nullopt},  // exactly full: no next page
      {std::nullopt, 0, "", std::nullopt},
      {"c1", 5, "", std::nullopt},
      {"c9", 1, "c3 ", "c3"},
  };
  for (const Case& c : cases) {
    auto page = this->conversations().list_space_conversations("o1", "s1", "u1", PageRequest{c.before, c.limit});
    ASSERT_TRUE(page);
    std::string ids;
    for (const auto& r : page->items) ids += r.id + " ";
    EXPECT_EQ(ids, c.ids) << c.before.value_or("-") << " " << c.limit;
    EXPECT_EQ(page->next_cursor, c.next) << c.before.value_or("-") << " " << c.limit;
  }

  auto all = this->conversations().list_user_conversations("o1", "u1");
  ASSERT_TRUE(all);
  std::string ids;
  for (const auto& r : *all) ids += r.id + " ";
  EXPECT_EQ(ids, "c1 c2 c3 c4 c6 ");  // the one in no space too
}

TYPED_TEST_P(ConversationCases, SpaceConversationsPinnedFirstResumeAfterAPosition) {
  for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) {
    ConversationRecord c = this->conversation(id);
    c.pinned = std::string_view(id) == "c2" || std::string_view(id) == "c4";
    this->put(c);
  }
  this->put(this->conversation("c9", "u2"));
  this->put(this->conversation("c8", "u1", "s2"));

  struct Case {
    std::optional<ConversationListAfter> after;
    std::uint32_t limit;
    const char* ids;
  };
  const Case cases[] = {
      {std::nullopt, 10, "c4 c2 c5 c3 c1 "},
      {std::nullopt, 3, "c4 c2 c5 "},
      {ConversationListAfter{true, "c4"}, 2, "c2 c5 "},  // across the pinned boundary
      {ConversationListAfter{true, "c2"}, 10, "c5 c3 c1 "},
      {ConversationListAfter{false, "c3"}, 10, "c1 "},
      {ConversationListAfter{false, "c4"}, 10, "c3 c1 "},  // a position whose chat was since pinned
      {ConversationListAfter{false, ""}, 10, ""},
      {std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    auto page = this->conversations().list_space_conversations_pinned_first("o1", "s1", "u1", c.after, c.limit);
    ASSERT_TRUE(page);
    std::string ids;
    for (const auto& r : *page) ids += r.id + " ";
    EXPECT_EQ(ids, c.ids) << (c.after ? c.after->id : "-") << " " << c.limit;
  }
  // Unpinned again: the chat moves back among the others.
  ConversationRecord unpinned = this->conversation("c4");
  this->put(unpinned);
  auto page = this->conversations().list_space_conversations_pinned_first("o1", "s1", "u1", std::nullopt, 10);
  ASSERT_TRUE(page);
  std::string ids;
  for (const auto& r : *page) ids += r.id + " ";
  EXPECT_EQ(ids, "c2 c5 c4 c3 c1 ");
}

TYPED_TEST_P(ConversationCases, CreateReplacesAndCommitsItsEvents) {
  ASSERT_TRUE(this->conversations().create_conversation(this->conversation("c1"), this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));
  ConversationRecord again = this->conversation("c1", "u1", "s2");
  again.title = "Second";
  again.reply_stats = ReplyStats{4, true, 2, this->t_, std::nullopt, std::vector<std::string>{"user:u1"}};
  ASSERT_TRUE(this->conversations().create_conversation(again, {}));
  EXPECT_EQ(**this->conversations().get_conversation("o1", "c1"), again);
  // The row's space column follows the record.
  EXPECT_TRUE(this->conversations().list_space_conversations("o1", "s1", "u1", {std::nullopt, 5})->items.empty());
  EXPECT_EQ(this->conversations().list_space_conversations("o1", "s2", "u1", {std::nullopt, 5})->items.size(), 1u);
  EXPECT_EQ(*this->conversations().get_conversation("o2", "c1"), std::nullopt);
}

TYPED_TEST_P(ConversationCases, ReplyStatsAndAgentChangeOnlyWhatTheyName) {
  ConversationRecord c = this->conversation("c1");
  c.agent_id = "agent-A";
  c.reply_stats = ReplyStats{1, true, 1, std::nullopt, std::nullopt, std::nullopt};
  this->put(c);

  const ReplyStats stats{9, true, 3, this->t_, ActorRef{ActorKind::User, "u1"}, std::vector<std::string>{"a", "b"}};
  ASSERT_TRUE(this->conversations().set_reply_stats("o1", "c1", stats));
  ASSERT_TRUE(this->conversations().set_reply_stats("o1", "missing", stats));
  EXPECT_EQ(*this->conversations().get_conversation("o1", "missing"), std::nullopt);

  struct Case {
    const char* conversation;
    const char* agent;
    bool cleared;
  };
  const Case cases[] = {
      {"c1", "agent-a", false},  // byte for byte
      {"c1", "agent-B", false},
      {"missing", "agent-A", false},
      {"c1", "agent-A", true},
      {"c1", "agent-A", false},  // already cleared
  };
  for (const Case& k : cases) {
    auto cleared = this->conversations().clear_conversation_agent("o1", k.conversation, k.agent);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, k.cleared) << k.conversation << " " << k.agent;
  }
  ConversationRecord expected = c;
  expected.reply_stats = stats;
  expected.agent_id.reset();
  EXPECT_EQ(**this->conversations().get_conversation("o1", "c1"), expected);
}

TYPED_TEST_P(ConversationCases, AMessageTakesItsSeqOnce) {
  this->append(3, "m3");
  this->append(1, "m1");
  this->append(2, "m2");
  this->append(2, "m2");  // the same message again: harmless

  auto other = this->conversations().append_message("o1", "c1", this->message(2, "other"));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is_conflict());
  EXPECT_EQ(other.error().conflict_name(), "conversation message");

  EXPECT_EQ(this->seqs(this->conversations().list_messages("o1", "c1")), "1 2 3 ");
  EXPECT_EQ(this->conversations().list_messages("o1", "c1")->at(1), this->message(2, "m2"));
  EXPECT_EQ((*this->conversations().last_message("o1", "c1"))->id, "m3");
  EXPECT_EQ(*this->conversations().last_message("o1", "c2"), std::nullopt);
  EXPECT_EQ(*this->conversations().message_at_seq("o1", "c1", 2), (MessageAtSeq{"m2", this->message(2, "m2").chat_json}));
  EXPECT_EQ(*this->conversations().message_at_seq("o1", "c1", 4), std::nullopt);
  EXPECT_TRUE(this->conversations().list_messages("o1", "c2")->empty());

  struct Case {
    std::uint32_t count;
    const char* last;
    const char* first;
  };
  const Case cases[] = {{2, "3 2 ", "1 2 "}, {0, "", ""}, {9, "3 2 1 ", "1 2 3 "}};
  for (const Case& c : cases) {
    EXPECT_EQ(this->seqs(this->conversations().list_last_messages("o1", "c1", c.count)), c.last) << c.count;
    EXPECT_EQ(this->seqs(this->conversations().list_first_messages("o1", "c1", c.count)), c.first) << c.count;
  }
}

TYPED_TEST_P(ConversationCases, OneRunHoldsAConversation) {
  const StoredClaim a{"run-A", "client-1", this->t_};
  const StoredClaim b{"run-B", std::nullopt, this->t_};

  EXPECT_EQ(*this->conversations().start_run("o1", "c1", a), std::nullopt);
  this->clock_->advance_nanos(1'000);
  // The holder starting again keeps its claim as it was; another run is told the holder.
  EXPECT_EQ(*this->conversations().start_run("o1", "c1", StoredClaim{"run-A", "client-2", this->clock_->now()}),
            std::nullopt);
  EXPECT_EQ(*this->conversations().start_run("o1", "c1", b), a);
  EXPECT_EQ(*this->conversations().start_run("o1", "c2", b), std::nullopt);  // another conversation

  EXPECT_FALSE(*this->conversations().renew_run("o1", "c1", "run-B"));
  EXPECT_EQ(this->claim_held(), a);
  ASSERT_TRUE(*this->conversations().renew_run("o1", "c1", "run-A"));
  StoredClaim renewed = a;
  renewed.claimed_at = this->clock_->now();
  EXPECT_EQ(this->claim_held(), renewed);

  // A claim renewed since it was read survives; so does one of another run.
  ASSERT_TRUE(this->conversations().delete_run_if_unchanged("o1", "c1", a));
  ASSERT_TRUE(this->conversations().delete_run("o1", "c1", "run-B"));
  EXPECT_EQ(this->claim_held(), renewed);

  StoredClaim other_client = renewed;
  other_client.client_message_id = std::nullopt;  // takes no part in the comparison
  ASSERT_TRUE(this->conversations().delete_run_if_unchanged("o1", "c1", other_client));
  EXPECT_EQ(this->claim_held(), std::nullopt);

  EXPECT_EQ(*this->conversations().start_run("o1", "c1", b), std::nullopt);
  ASSERT_TRUE(this->conversations().delete_run("o1", "c1", "run-B"));
  EXPECT_EQ(this->claim_held(), std::nullopt);
  EXPECT_FALSE(*this->conversations().renew_run("o1", "c1", "run-B"));
}

REGISTER_TYPED_TEST_SUITE_P(ConversationCases, SpaceConversationsPinnedFirstResumeAfterAPosition, SpaceConversationsPageFromTheHighestId,
                            CreateReplacesAndCommitsItsEvents, ReplyStatsAndAgentChangeOnlyWhatTheyName,
                            AMessageTakesItsSeqOnce, OneRunHoldsAConversation);

}  // namespace rux::store::testing
