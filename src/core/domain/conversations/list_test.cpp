#include "core/domain/conversations/list.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"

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

}  // namespace
}  // namespace rux
