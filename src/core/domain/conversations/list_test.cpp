#include "core/domain/conversations/list.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/conversation_people_store.hpp"

namespace rux {
namespace {

TEST(ListKey, ReadsOnlyAPinnedDigitBeforeTheFirstColon) {
  struct Case {
    const char* text;
    std::optional<std::pair<char, std::string>> key;
  };
  const Case cases[] = {
      {"0:abc", std::pair{'0', std::string("abc")}},
      {"1:", std::pair{'1', std::string()}},
      {"1:a:b", std::pair{'1', std::string("a:b")}},
      {"2:abc", std::nullopt},
      {"01:abc", std::nullopt},
      {":abc", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto key = parse_list_key(c.text);
    EXPECT_EQ(key ? std::optional(std::pair{key->digit, key->id}) : std::nullopt, c.key) << c.text;
  }
  EXPECT_EQ(format_list_key(true, "c1"), "0:c1");
  EXPECT_EQ(format_list_key(false, "c1"), "1:c1");
}

std::string ids_of(const Result<ConversationList>& list) {
  std::string ids;
  if (list)
    for (const auto& item : list->items) ids += item.id + " ";
  return ids;
}

TEST(ListConversations, ArchivedChatsWhilePeopleAreOn) {
  rux::testing::ConversationSetup s;
  s.open_gate();
  for (const char* id : {"c1", "c2", "c3"}) {
    ConversationRecord c = s.conversation(id, "ana", "w1");
    c.title = std::string("Chat ") + id;
    ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
    s.put_participant(c, ParticipantType::User, "ana");
  }
  auto p = s.state.stores.conversation_people->get_participant("o1", "c2", "user:ana");
  ASSERT_TRUE(p && *p);
  ParticipantRecord archived = **p;
  archived.archived_at = s.clock->now();
  ASSERT_TRUE(s.state.stores.conversation_people->put_participants(std::span(&archived, 1), {}));

  const Principal ana = s.person("ana");
  const auto list = [&](ConversationListRequest r) {
    if (r.page.limit == 0) r.page.limit = 25;
    return list_conversations_page(s.state, ana, "o1", "w1", r);
  };
  EXPECT_EQ(ids_of(list({})), "c3 c1 ");
  EXPECT_EQ(ids_of(list({.archived = true})), "c2 ");
  EXPECT_EQ(ids_of(list({.q = std::string("CHAT")})), "c3 c2 c1 ");  // a search finds archived chats too
  EXPECT_EQ(ids_of(list({.q = std::string("chat c2"), .archived = true})), "c2 ");

  // A page of one skips the archived chat and still resumes where it stopped.
  auto first = list({.page = {std::nullopt, 1}});
  ASSERT_TRUE(first && first->next_cursor);
  EXPECT_EQ(ids_of(first), "c3 ");
  auto second = list({.page = {std::string("1:c3"), 1}});
  EXPECT_EQ(ids_of(second), "c1 ");
  EXPECT_FALSE(second->next_cursor);

  auto channel = list({.view = ConversationListView::Channel});
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().status, 422);
  EXPECT_EQ(channel.error().message, "view=channel lists the threads of `channel_id`");
  auto cy = list_conversations_page(s.state, s.person("cy"), "o1", "w1", ConversationListRequest{.page = {{}, 25}});
  ASSERT_FALSE(cy);  // not a member of the space
}

TEST(ListConversations, MentionStateAndTitlesAsAListShowsThem) {
  rux::testing::ConversationSetup s;
  s.open_gate();
  for (const char* id : {"c1", "c2", "c3"}) {
    ConversationRecord c = s.conversation(id, "ana", "w1");
    c.title = std::string("**Plan** ") + id + " with [@x](rux-user:bob)";
    ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
    s.put_participant(c, ParticipantType::User, "ana");
  }
  // Mentioned in c1 and c2 after joining; c2 was read since.
  for (const char* id : {"c1", "c2"})
    ASSERT_TRUE(s.state.stores.conversation_people->index_message_author(
        store::MessageAuthorIndex{"o1", id, std::string("m-") + id, {"ana"}, "bob", std::nullopt, s.clock->now().plus_seconds(10)}));
  auto read = s.state.stores.conversation_people->get_participant("o1", "c2", "user:ana");
  ASSERT_TRUE(read && *read);
  ParticipantRecord marked = **read;
  marked.last_read_at = s.clock->now().plus_seconds(20);
  ASSERT_TRUE(s.state.stores.conversation_people->put_participants(std::span(&marked, 1), {}));

  auto list = list_conversations_page(s.state, s.person("ana"), "o1", "w1", ConversationListRequest{.page = {{}, 25}});
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> seen;
  for (const auto& item : list->items)
    seen.push_back(item.id + " " + (item.mentioned ? (*item.mentioned ? "mentioned" : "-") : "absent") + " " + item.title);
  EXPECT_EQ(seen, (std::vector<std::string>{"c3 - Plan c3 with bob", "c2 - Plan c2 with bob",
                                            "c1 mentioned Plan c1 with bob"}));

  // An API key has no mention state.
  auto keyed = list_conversations_page(s.state, s.key("si1"), "o1", "w1", ConversationListRequest{.page = {{}, 25}});
  ASSERT_TRUE(keyed) << keyed.error().message;
  for (const auto& item : keyed->items) EXPECT_NE(item.mentioned, std::optional<bool>(true)) << item.id;
}

}  // namespace
}  // namespace rux
