#include "core/domain/placeholders/handover.hpp"

#include <gtest/gtest.h>

#include "base/record_codec.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "records/chat_message.hpp"

namespace rux::placeholders {
namespace {

using store::ConversationMessageRef;

constexpr const char* kPlaceholderBlock =
    "<rux_author>\\nparticipant: platform_user:p1\\nname: Sam\\nworkspace_role: none\\n</rux_author>\\nhello";

class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest() {
    s.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s.sqlite);
    s.state.stores.chat_mirror = store::sqlite::make_chat_mirror_store(s.sqlite);
    ChannelMemberRecord member;
    member.organisation_id = "o1";
    member.workspace_id = "w1";
    member.channel_id = "ch1";
    member.user_id = "ana";
    member.joined_at = s.clock->now();
    s.channels->members["ch1"] = {member};
    EXPECT_TRUE(mirror().put_placeholder(PlaceholderRecord{.id = "p1",
                                                           .organisation_id = "o1",
                                                           .platform = ChatPlatform::Slack,
                                                           .platform_workspace_id = "T1",
                                                           .platform_user_id = "U1",
                                                           .display_name = "Sam",
                                                           .created_at = s.clock->now()},
                                         {}));
  }

  store::ChatMirrorStore& mirror() { return *s.state.stores.chat_mirror; }

  void thread(const char* id, std::optional<std::string> channel) {
    ConversationRecord c = s.conversation(id, "ana", "w1");
    c.channel_id = std::move(channel);
    ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  }
  static StoredMessage placeholder_message(const char* id, std::int64_t seq, Timestamp at) {
    return StoredMessage{id, seq, at,
                         std::string(R"({"id":")") + id +
                             R"(","role":"user","parts":[{"type":"text","text":"hello"}],"created_at":"2027-01-15T08:00:00Z","author":{"type":"platform_user","id":"p1"}})",
                         std::string(R"([{"role":"user","content":")") + kPlaceholderBlock + R"("}])"};
  }
  void append(const char* conversation, const char* id, std::int64_t seq) {
    ASSERT_TRUE(s.state.stores.conversations->append_message("o1", conversation, placeholder_message(id, seq, s.clock->now())));
    ASSERT_TRUE(mirror().index_placeholder_message("o1", "p1", ConversationMessageRef{conversation, id}));
  }
  static ActorRef author_of(const std::string& json) { return *ChatMessage::deserialize(json).value().author; }

  rux::testing::ConversationSetup s;
};

TEST_F(HandOverTest, MessagesInTheChannelsOfThePersonMoveInEveryVersion) {
  thread("c1", "ch1");
  thread("c2", std::nullopt);  // not a channel thread: stays with the placeholder
  append("c1", "m1", 0);
  append("c2", "m9", 0);
  ForkTail tail;
  tail.messages = {placeholder_message("m1", 0, s.clock->now())};
  store::ForkChanges forks;
  forks.written_forks = {ForkRecord{0, 1, false, write_record(tail), s.clock->now()},
                         ForkRecord{0, 2, true, std::nullopt, s.clock->now()}};
  ASSERT_TRUE(s.state.stores.conversation_ux->apply_fork_changes("o1", "c1", forks, {}));

  ASSERT_TRUE(hand_over_placeholder_messages(s.state, "o1", "ana", "p1", ChatPlatform::Slack));

  const auto rows = s.state.stores.conversations->list_messages("o1", "c1").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(author_of(rows[0].chat_json), (ActorRef{ActorKind::User, "ana"}));
  EXPECT_NE(rows[0].api_json.find("participant: user:ana\\nname: ana\\nworkspace_role: editor"), std::string::npos)
      << rows[0].api_json;
  EXPECT_EQ(rows[0].api_json.find("platform_user:p1"), std::string::npos);
  const auto kept = read_fork_tail(*s.state.stores.conversation_ux->list_forks("o1", "c1").value().at(0).tail);
  ASSERT_TRUE(kept);
  EXPECT_EQ(author_of(kept->messages.at(0).chat_json), (ActorRef{ActorKind::User, "ana"}));
  EXPECT_EQ(author_of(s.state.stores.conversations->list_messages("o1", "c2").value().at(0).chat_json),
            (ActorRef{ActorKind::PlatformUser, "p1"}));

  // The placeholder stays for what the person may not see, and is recorded as theirs.
  EXPECT_EQ(mirror().list_placeholder_messages("o1", "p1").value(),
            (std::vector<ConversationMessageRef>{{"c2", "m9"}}));
  EXPECT_TRUE(mirror().get_placeholder("o1", "p1").value());
  EXPECT_EQ(mirror().list_user_placeholders("o1", "ana").value(), std::vector<std::string>{"p1"});
}

TEST_F(HandOverTest, APlaceholderLeftWithoutMessagesGoesAndNobodyElseReceives) {
  thread("c1", "ch1");
  append("c1", "m1", 0);
  // bob is no member of the channel; dee is deactivated.
  ASSERT_TRUE(hand_over_placeholder_messages(s.state, "o1", "bob", "p1", ChatPlatform::Slack));
  ASSERT_TRUE(hand_over_placeholder_messages(s.state, "o1", "dee", "p1", ChatPlatform::Slack));
  EXPECT_EQ(author_of(s.state.stores.conversations->list_messages("o1", "c1").value().at(0).chat_json).id, "p1");

  ASSERT_TRUE(hand_over_placeholder_messages(s.state, "o1", "ana", "p1", ChatPlatform::Slack));
  EXPECT_TRUE(mirror().list_placeholder_messages("o1", "p1").value().empty());
  EXPECT_FALSE(mirror().get_placeholder("o1", "p1").value());
  EXPECT_TRUE(mirror().list_user_placeholders("o1", "ana").value().empty());
}

}  // namespace
}  // namespace rux::placeholders
