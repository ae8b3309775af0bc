// Conversation documents over the conversation setup with a real index in the scratch
// folder: a private conversation is found by its people under their names, and only by
// the people still in it.
#include "core/domain/search/conversations.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/search/service.hpp"
#include "index/backend.hpp"

namespace rux::fulltext {
namespace {

class ConversationSearch : public ::testing::Test {
 protected:
  ConversationSearch() {
    setup_.open_gate();
    setup_.add_user("Ann", false);
    setup_.add_user("Bo", false);
    setup_.add_space("w3", {{"Ann", MemberType::User}, {"Bo", MemberType::User}});
    // No channel threads here: reader keys read no channel memberships.
    setup_.state.stores.channels = nullptr;
    setup_.state.search_indexes = std::make_shared<index::SearchIndexes>(setup_.folder.path() / "search");
    setup_.state.search_backend =
        std::make_shared<index::InProcessSearchBackend>(setup_.state.search_indexes, setup_.clock);
  }

  void reindex(const std::string& conversation) {
    auto opened = index::index_open_current(*setup_.state.search_indexes, "o1");
    ASSERT_TRUE(opened);
    ASSERT_TRUE(reindex_conversation(setup_.state, **opened, "o1", conversation));
    ASSERT_TRUE(index::index_commit(**opened));
  }
  std::vector<std::string> titles_found_by(const char* user, const std::string& q) {
    const Principal who = setup_.person(user);
    SearchQuery query;
    query.q = q;
    auto found = run_search(setup_.state, SearchCaller{.principal = &who, .key_scopes = std::nullopt, .stop = {}},
                            "o1", query, 0);
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> titles;
    if (found)
      for (const SearchResult& item : found->items) titles.push_back(item.title);
    return titles;
  }

  testing::ConversationSetup setup_;
};

TEST_F(ConversationSearch, APrivateConversationIsFoundByItsActivePeople) {
  ConversationRecord plan = setup_.conversation("c1", "Ann", "w3", "private");
  plan.title = "Plan";
  ASSERT_TRUE(setup_.state.stores.conversations->put_conversation(plan));
  setup_.put_participant(plan, ParticipantType::User, "Ann");
  setup_.put_participant(plan, ParticipantType::User, "Bo");
  reindex("c1");
  EXPECT_EQ(titles_found_by("Bo", "plan"), std::vector<std::string>{"Plan \xC2\xB7 Ann, Bo"});
  EXPECT_EQ(titles_found_by("Ann", "bo"), std::vector<std::string>{"Plan \xC2\xB7 Ann, Bo"});

  setup_.put_participant(plan, ParticipantType::User, "Bo", ParticipantState::Left);
  reindex("c1");
  EXPECT_TRUE(titles_found_by("Bo", "plan").empty());
  EXPECT_EQ(titles_found_by("Ann", "plan"), std::vector<std::string>{"Plan \xC2\xB7 Ann"});
}

TEST_F(ConversationSearch, TheSearchTitleNamesMentionsAndThePeopleOfAPrivateConversation) {
  using testing::bare_participant;
  const auto person = [](const char* id) { return bare_participant(ParticipantType::User, id); };
  const std::vector<ParticipantRecord> ann_and_bo = {
      person("Ann"), bare_participant(ParticipantType::Agent, "rux"),
      bare_participant(ParticipantType::User, "cy", ParticipantState::Left), person("gone"), person("Bo")};
  struct Case {
    std::string title;
    std::optional<std::string> space;
    VisibilityClass visibility;
    std::vector<ParticipantRecord> participants;
    std::string expected;
  };
  const Case cases[] = {
      {"Plan", "w3", VisibilityClass::Private, ann_and_bo, "Plan \xC2\xB7 Ann, Bo"},
      {"", "w3", VisibilityClass::Private, ann_and_bo, "Ann, Bo"},
      {"Plan", "w3", VisibilityClass::Private, {person("gone"), bare_participant(ParticipantType::Agent, "rux")},
       "Plan \xC2\xB7 "},
      {"Plan", "w3", VisibilityClass::Shared, ann_and_bo, "Plan"},
      {"", "w3", VisibilityClass::Channel, ann_and_bo, ""},
      // Mentions read as the current names; agents only within a space.
      {"Ask [@Old](rux-agent:rux) and [@Old](rux-user:cy)", "w3", VisibilityClass::Shared, {}, "Ask Rux and cy"},
      {"Ask [@Old](rux-agent:rux)", std::nullopt, VisibilityClass::Shared, {}, "Ask @Old"},
  };
  for (const Case& c : cases) {
    ConversationRecord conversation;
    conversation.organisation_id = "o1";
    conversation.title = c.title;
    conversation.workspace_id = c.space;
    ConversationPeople people;
    people.participants = c.participants;
    people.visibility = c.visibility;
    auto title = conversation_search_title(setup_.state, conversation, people);
    ASSERT_TRUE(title) << title.error().message;
    EXPECT_EQ(*title, c.expected) << c.title;
  }
}

TEST_F(ConversationSearch, ASharedConversationKeepsItsTitleAndEveryMemberFindsIt) {
  ConversationRecord budget = setup_.conversation("c2", "Ann", "w3", "workspace");
  budget.title = "Budget";
  ASSERT_TRUE(setup_.state.stores.conversations->put_conversation(budget));
  setup_.put_participant(budget, ParticipantType::User, "Ann");
  reindex("c2");
  EXPECT_EQ(titles_found_by("Bo", "budget"), std::vector<std::string>{"Budget"});
  EXPECT_TRUE(titles_found_by("cy", "budget").empty()) << "not a member of the space";
}

TEST_F(ConversationSearch, MessagesAreFoundUntilTheirTextChanges) {
  ConversationRecord talk = setup_.conversation("c3", "Ann", "w3", "workspace");
  auto post = [&](const std::string& id, std::int64_t seq, const std::string& text) {
    ChatMessage message;
    message.id = id;
    message.role = ChatRole::User;
    message.parts.push_back(TextPart{.text = text});
    message.created_at = setup_.clock->now();
    message.author = ActorRef{ActorKind::User, "Ann"};
    ASSERT_TRUE(setup_.state.stores.conversations->append_message(
        "o1", "c3", StoredMessage{id, seq, message.created_at, message.serialize(), "[]"}));
  };
  post("m1", 0, "the harvest moon rises");
  post("m2", 1, "   ");
  reindex("c3");
  const Principal bo = setup_.person("Bo");
  SearchQuery query;
  query.q = "harvest moon";
  query.kinds = "message";
  auto found = run_search(setup_.state, SearchCaller{.principal = &bo, .key_scopes = std::nullopt, .stop = {}}, "o1",
                          query, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->items.size(), 1u);
  EXPECT_EQ(found->items[0].id, "m1");
  EXPECT_EQ(found->items[0].conversation_id, "c3");
  EXPECT_EQ(found->items[0].author, "Ann");
  ASSERT_TRUE(found->items[0].snippet);
  EXPECT_EQ(found->items[0].snippet->text, "the harvest moon rises");
}

}  // namespace
}  // namespace rux::fulltext
