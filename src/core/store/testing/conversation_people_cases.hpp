// Conversation people cases over every back end: participants in every state and their
// key order, the level new_posts kept through a write, inserts that leave present people
// alone, state changes that commit their events only when they rewrite someone; member
// entries and the activity pages with their `<ms>:<id>` cursor (ties, sub-millisecond
// times, malformed cursors); the throttled touch; the author and mention indexes; the
// conversation-wide patch and deletes; reactions; notifications hidden at their expiry;
// profiles and space settings.
#pragma once

#include <string>
#include <vector>

#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ConversationPeopleCases : public StoreCasesTest<BackEnd> {
 protected:
  ConversationPeopleStore& people() { return *this->stores().conversation_people; }

  ParticipantRecord participant(std::string key, std::string conversation = "c1", std::string space = "s1") const {
    const auto colon = key.find(':');
    const ParticipantType type = key.substr(0, colon) == "agent" ? ParticipantType::Agent : ParticipantType::User;
    return new_participant_record("o1", std::move(conversation), std::move(space), type, key.substr(colon + 1),
                                  std::string("u0"), this->t_);
  }
  void put(std::vector<ParticipantRecord> ps) { ASSERT_TRUE(people().put_participants(ps, {})); }
  std::string keys(std::string_view conversation = "c1") {
    auto list = people().list_participants("o1", conversation);
    EXPECT_TRUE(list) << list.error().chain_text();
    std::string out;
    for (const auto& p : *list) out += participant_key(p) + " ";
    return out;
  }

  ConversationMemberEntry entry(std::string user, std::string conversation, Timestamp at,
                                std::string space = "s1") const {
    ConversationMemberEntry e;
    e.organisation_id = "o1";
    e.workspace_id = std::move(space);
    e.user_id = std::move(user);
    e.conversation_id = std::move(conversation);
    e.last_message_at = at;
    return e;
  }
  void put(const ConversationMemberEntry& e) { ASSERT_TRUE(people().put_member_entry(e)); }
  Timestamp entry_time(std::string_view user, std::string_view conversation, std::string_view space = "s1") {
    auto e = people().get_member_entry("o1", space, user, conversation);
    EXPECT_TRUE(e && *e) << user << " " << conversation;
    return e && *e ? (*e)->last_message_at : Timestamp{};
  }

  // The ids of one page and its cursor, as "c b | <cursor>" ("-" for none).
  template <class T, class IdOf>
  static std::string shown(const StoreResult<Page<T>>& page, IdOf id_of) {
    EXPECT_TRUE(page) << page.error().chain_text();
    if (!page) return "failed";
    std::string out;
    for (const T& item : page->items) out += id_of(item) + " ";
    return out + "| " + page->next_cursor.value_or("-");
  }
  std::string entries_page(std::optional<std::string> cursor, std::uint32_t limit) {
    return shown(people().list_member_entries("o1", "s1", "u1", PageRequest{std::move(cursor), limit}),
                 [](const ConversationMemberEntry& e) { return e.conversation_id; });
  }
  std::string activity_page(std::optional<std::string> cursor, std::uint32_t limit) {
    return shown(people().list_space_conversations_by_activity("o1", "s1", PageRequest{std::move(cursor), limit}),
                 [](const ConversationActivity& a) { return a.conversation_id; });
  }
  std::string mentions_page(std::optional<std::string> cursor, std::uint32_t limit) {
    return shown(people().list_mentions("o1", "u1", PageRequest{std::move(cursor), limit}),
                 [](const UserMention& m) { return m.conversation_id + "/" + m.message_id; });
  }
  // Every id met following the cursors from the first page, pages of `limit`.
  template <class Next>
  static std::string walk(Next next_page) {
    std::string out;
    std::optional<std::string> cursor;
    for (int guard = 0; guard < 20; ++guard) {
      const std::string page = next_page(cursor);
      const auto bar = page.find("| ");
      out += page.substr(0, bar);
      const std::string next = page.substr(bar + 2);
      if (next == "-") return out;
      cursor = next;
    }
    return out + "(no end)";
  }

  void index(std::string message, std::vector<std::string> mentioned, Timestamp at,
             std::optional<std::string> author = std::nullopt, std::optional<std::string> acting_for = std::nullopt,
             std::string conversation = "c1") {
    MessageAuthorIndex i{"o1", std::move(conversation), std::move(message), std::move(mentioned),
                         std::move(author), std::move(acting_for), at};
    ASSERT_TRUE(people().index_message_author(i));
  }

  NotificationRecord notification(std::string id, Timestamp expires_at, std::string user = "u1",
                                  std::string org = "o1") const {
    NotificationRecord n;
    n.organisation_id = std::move(org);
    n.user_id = std::move(user);
    n.id = std::move(id);
    n.kind = NotificationKind::Mention;
    n.workspace_id = "s1";
    n.created_at = this->t_;
    n.expires_at = expires_at;
    return n;
  }

  ConversationRecord conversation(std::string id) const {
    ConversationRecord c;
    c.id = std::move(id);
    c.organisation_id = "o1";
    c.user_id = "u1";
    c.title = "About " + c.id;
    c.created_at = this->t_;
    c.updated_at = this->t_;
    c.workspace_id = "s1";
    return c;
  }

  UserProfileRecord profile(std::string user, std::string title) const {
    UserProfileRecord p;
    p.organisation_id = "o1";
    p.user_id = std::move(user);
    p.title = std::move(title);
    p.updated_at = this->t_;
    return p;
  }
  AgentProfileRecord agent_profile(std::string space, std::string agent) const {
    AgentProfileRecord p;
    p.organisation_id = "o1";
    p.workspace_id = std::move(space);
    p.agent_id = std::move(agent);
    p.updated_at = this->t_;
    return p;
  }
  WorkspaceConversationSettingsRecord settings(std::string space) const {
    WorkspaceConversationSettingsRecord s;
    s.organisation_id = "o1";
    s.workspace_id = std::move(space);
    s.updated_at = this->t_;
    return s;
  }

  const Timestamp ms_ = Timestamp{1'700'000'100, 7'000'000};  // a whole millisecond
};

TYPED_TEST_SUITE_P(ConversationPeopleCases);

TYPED_TEST_P(ConversationPeopleCases, ParticipantsComeInKeyOrderInEveryStateWithTheirLevel) {
  EXPECT_EQ(this->keys(), "");
  EXPECT_EQ(*this->people().get_participant("o1", "c1", "user:u1"), std::nullopt);

  ParticipantRecord u1 = this->participant("user:u1");
  u1.set_notify_level(NotifyLevel::NewPosts);
  ParticipantRecord u0 = this->participant("user:u0");
  u0.state = ParticipantState::Left;
  ParticipantRecord old_a1 = this->participant("agent:a1");
  old_a1.pinned = true;
  // The later record of one key wins; other conversations stay apart.
  const std::vector<ParticipantRecord> ps{u1, old_a1, u0, this->participant("agent:a1"),
                                          this->participant("user:u9", "c2")};
  ASSERT_TRUE(this->people().put_participants(ps, this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));

  EXPECT_EQ(this->keys(), "agent:a1 user:u0 user:u1 ");
  auto stored = this->people().get_participant("o1", "c1", "user:u1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->notify_level(), NotifyLevel::NewPosts);
  EXPECT_EQ(**stored, u1);
  EXPECT_FALSE((**this->people().get_participant("o1", "c1", "agent:a1")).pinned);

  // A record holding new_posts in `notify` itself reads back the same level.
  ParticipantRecord raw = this->participant("user:u2");
  raw.notify = NotifyLevel::NewPosts;
  this->put({raw});
  EXPECT_EQ((**this->people().get_participant("o1", "c1", "user:u2")).notify_level(), NotifyLevel::NewPosts);

  // An empty list still commits its events.
  ASSERT_TRUE(this->people().put_participants({}, this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-2"));
}

TYPED_TEST_P(ConversationPeopleCases, InsertingMissingParticipantsLeavesPresentOnesAlone) {
  ParticipantRecord left = this->participant("user:u1");
  left.state = ParticipantState::Removed;
  this->put({left});

  const std::vector<ParticipantRecord> asked{this->participant("user:u2"), this->participant("user:u1"),
                                             this->participant("agent:a1"), this->participant("user:u2")};
  auto inserted = this->people().insert_missing_participants(asked);
  ASSERT_TRUE(inserted) << inserted.error().chain_text();
  EXPECT_EQ(*inserted, (std::vector<std::string>{"user:u2", "agent:a1"}));
  EXPECT_EQ((**this->people().get_participant("o1", "c1", "user:u1")).state, ParticipantState::Removed);
  EXPECT_EQ(this->keys(), "agent:a1 user:u1 user:u2 ");
}

TYPED_TEST_P(ConversationPeopleCases, ASetStateRewritesOnlyAStoredParticipant) {
  const Timestamp later = this->t_.plus_seconds(60);
  auto missing = this->people().set_participant_state("o1", "c1", "user:u1", ParticipantState::Left, later,
                                                      this->events({"ev-1"}));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(this->committed("ev-1"));
  EXPECT_EQ(this->keys(), "");

  this->put({this->participant("user:u1")});
  // The same state again still rewrites the record and commits the events.
  auto same = this->people().set_participant_state("o1", "c1", "user:u1", ParticipantState::Active, later,
                                                   this->events({"ev-2"}));
  ASSERT_TRUE(same);
  EXPECT_TRUE(*same);
  EXPECT_TRUE(this->committed("ev-2"));
  auto stored = **this->people().get_participant("o1", "c1", "user:u1");
  EXPECT_EQ(stored.updated_at, later);
  EXPECT_EQ(stored.joined_at, this->t_);
}

TYPED_TEST_P(ConversationPeopleCases, UserParticipationsSortBySpaceThenConversationAndSkipAgents) {
  ParticipantRecord gone = this->participant("user:u1", "c2", "ab");
  gone.state = ParticipantState::Left;
  this->put({this->participant("user:u1", "c1", "b"), gone, this->participant("user:u1", "c10", "ab"),
             this->participant("user:u1", "c9", "a"), this->participant("agent:u1", "c0", "a"),
             this->participant("user:u2", "c0", "a")});
  auto list = this->people().list_user_participations("o1", "u1");
  ASSERT_TRUE(list);
  std::string shown;
  for (const auto& p : *list)
    shown += p.workspace_id + "/" + p.conversation_id + (p.state == ParticipantState::Left ? "(left)" : "") + " ";
  EXPECT_EQ(shown, "a/c9 ab/c10 ab/c2(left) b/c1 ");
}

TYPED_TEST_P(ConversationPeopleCases, MemberEntriesKeepTheirFieldsAndAbsentOnes) {
  ConversationMemberEntry full = this->entry("u1", "c1", this->ms_);
  full.kind = MemberEntryKind::Group;
  full.peer_key = "user:u2";
  full.notify = NotifyLevel::NewPosts;
  this->put(full);
  const ConversationMemberEntry bare = this->entry("u1", "c2", this->ms_);
  this->put(bare);
  EXPECT_EQ(**this->people().get_member_entry("o1", "s1", "u1", "c1"), full);
  EXPECT_EQ(**this->people().get_member_entry("o1", "s1", "u1", "c2"), bare);
  EXPECT_EQ(*this->people().get_member_entry("o1", "s2", "u1", "c1"), std::nullopt);
}

TYPED_TEST_P(ConversationPeopleCases, ActivityPagesFollowTheirCursors) {
  // Three entries of one millisecond, and an older one.
  for (const char* id : {"a", "c", "b"}) this->put(this->entry("u1", id, this->ms_));
  this->put(this->entry("u1", "z", this->ms_.plus_seconds(-1)));
  this->put(this->entry("u2", "y", this->ms_));
  const std::string ms = std::to_string(this->ms_.unix_millis());

  EXPECT_EQ(this->entries_page(std::nullopt, 2), "c b | " + ms + ":b");
  EXPECT_EQ(this->entries_page(ms + ":b", 2), "a z | -");
  EXPECT_EQ(this->entries_page(ms + ":b", 1), "a | " + ms + ":a");
  EXPECT_EQ(this->entries_page(std::nullopt, 0), "| -");
  EXPECT_EQ(this->entries_page(ms + ":b", 0), "| -");
  // A malformed cursor starts again; -1 is one millisecond before the epoch, so nothing
  // stored comes after it.
  for (const char* bad : {"x", "+:a", ":a", "-:a", "1x:a", "99999999999999999999:a"})
    EXPECT_EQ(this->entries_page(std::string(bad), 2), "c b | " + ms + ":b") << bad;
  EXPECT_EQ(this->entries_page("-1:a", 2), "| -");

  // The same paging over the space index.
  for (const char* id : {"a", "c", "b"}) ASSERT_TRUE(this->people().put_space_conversation_index("o1", "s1", id, this->ms_));
  ASSERT_TRUE(this->people().put_space_conversation_index("o1", "s2", "d", this->ms_));
  EXPECT_EQ(this->activity_page(std::nullopt, 2), "c b | " + ms + ":b");
  EXPECT_EQ(this->activity_page(ms + ":b", 2), "a | -");
  EXPECT_EQ(this->activity_page("x", 1), "c | " + ms + ":c");
  EXPECT_EQ(this->activity_page(std::nullopt, 0), "| -");
}

TYPED_TEST_P(ConversationPeopleCases, TimesWithinOneMillisecondArePagedOnceEach) {
  // Times apart by less than a millisecond, in the opposite order of their ids: each is
  // still met exactly once following the cursors, which keep whole milliseconds.
  this->put(this->entry("u1", "a", this->ms_.plus_nanos(900'000)));
  this->put(this->entry("u1", "b", this->ms_.plus_nanos(500'000)));
  this->put(this->entry("u1", "c", this->ms_.plus_nanos(100'000)));
  for (std::uint32_t limit : {1u, 2u})
    EXPECT_EQ(this->walk([&](auto cursor) { return this->entries_page(cursor, limit); }), "c b a ") << limit;
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(this->people().put_space_conversation_index(
        "o1", "s1", id, this->ms_.plus_nanos(id[0] == 'a' ? 900'000 : id[0] == 'b' ? 500'000 : 100'000)));
  EXPECT_EQ(this->walk([&](auto cursor) { return this->activity_page(cursor, 1); }), "c b a ");
}

TYPED_TEST_P(ConversationPeopleCases, ATouchMovesTimesForwardAtMostOncePerInterval) {
  const Timestamp noon{1'700'000'000 + 43'200, 0};
  const struct {
    std::int64_t at_ms;  // after noon
    bool moves;
  } cases[] = {{9'900, false}, {10'000, true}, {0, false}, {-5'000, false}, {60'000, true}};
  for (const auto& c : cases) {
    this->put(this->entry("u1", "c1", noon));
    ConversationTouch touch{"o1", "s1", "c1", {"u1", "u9"}, Duration{10, 0}, noon.plus_nanos(c.at_ms * 1'000'000),
                            false};
    auto outcome = this->people().touch_conversation(touch);
    ASSERT_TRUE(outcome) << outcome.error().chain_text();
    EXPECT_EQ(*outcome, (TouchOutcome{c.moves ? 1u : 0u, c.moves ? 1u : 2u})) << c.at_ms;
    EXPECT_EQ(this->entry_time("u1", "c1"), c.moves ? touch.at : noon) << c.at_ms;
  }
  // The touch creates no entry for a person without one.
  EXPECT_EQ(*this->people().get_member_entry("o1", "s1", "u9", "c1"), std::nullopt);

  // The space index: created when missing, moved (to the touch's space) once old enough.
  ConversationTouch touch{"o1", "s2", "c1", {}, Duration{10, 0}, noon, true};
  EXPECT_EQ(*this->people().touch_conversation(touch), (TouchOutcome{1, 0}));
  touch.workspace_id = "s1";
  touch.at = noon.plus_nanos(9'999'000'000);
  EXPECT_EQ(*this->people().touch_conversation(touch), (TouchOutcome{0, 1}));
  EXPECT_EQ(this->activity_page(std::nullopt, 5), "| -");
  touch.at = noon.plus_seconds(10);
  EXPECT_EQ(*this->people().touch_conversation(touch), (TouchOutcome{1, 0}));
  const char* indexed_space = TestFixture::kTraits.touch_keeps_indexed_space ? "s2" : "s1";
  auto listed = this->people().list_space_conversations_by_activity("o1", indexed_space, PageRequest{std::nullopt, 5});
  ASSERT_TRUE(listed && listed->items.size() == 1);
  EXPECT_EQ(listed->items[0], (ConversationActivity{"c1", noon.plus_seconds(10)}));

  // The unconditional write moves it back.
  ASSERT_TRUE(this->people().put_space_conversation_index("o1", "s1", "c1", noon));
  EXPECT_EQ(this->people().list_space_conversations_by_activity("o1", "s1", PageRequest{std::nullopt, 5})
                ->items[0].last_message_at,
            noon);
}

TYPED_TEST_P(ConversationPeopleCases, TheAuthorIndexOnlyRaisesFlagsAndKeepsTheFirstTime) {
  const Timestamp later = this->ms_.plus_seconds(5);
  this->index("m1", {}, this->ms_, "u1");
  this->index("m1", {}, later, std::nullopt, "u1");
  this->index("m2", {}, this->ms_, "u2", "u1", "c0");
  this->index("m3", {}, this->ms_, "u1", "u1");
  auto authored = this->people().list_messages_by_author("o1", "u1");
  ASSERT_TRUE(authored);
  EXPECT_EQ(*authored, (std::vector<AuthoredMessage>{{"c0", "m2", false, true, this->ms_},
                                                     {"c1", "m1", true, true, this->ms_},
                                                     {"c1", "m3", true, true, this->ms_}}));
  EXPECT_TRUE(this->people().list_messages_by_author("o1", "u7")->empty());
}

TYPED_TEST_P(ConversationPeopleCases, MentionsPageNewestFirstAndBreakTiesByConversationThenMessage) {
  // One person mentioned twice in one message gets one row; a mention indexed again
  // takes the new time.
  this->index("m1", {"u1", "u1"}, this->ms_.plus_seconds(-10), std::nullopt, std::nullopt, "a");
  this->index("m1", {"u1"}, this->ms_.plus_seconds(-1), std::nullopt, std::nullopt, "a");
  // Equal times; "a-" sorts after "a", though "a-/y" sorts before "a/x" as joined text.
  this->index("x", {"u1", "u2"}, this->ms_, std::nullopt, std::nullopt, "a");
  this->index("y", {"u1"}, this->ms_, std::nullopt, std::nullopt, "a-");
  const std::string ms = std::to_string(this->ms_.unix_millis());

  EXPECT_EQ(this->mentions_page(std::nullopt, 1), "a-/y | " + ms + ":a-/y");
  EXPECT_EQ(this->mentions_page(ms + ":a-/y", 1), "a/x | " + ms + ":a/x");
  EXPECT_EQ(this->walk([&](auto cursor) { return this->mentions_page(cursor, 1); }), "a-/y a/x a/m1 ");
  EXPECT_EQ(this->mentions_page(ms + ":no-slash", 5), "a-/y a/x a/m1 | -");
  EXPECT_EQ(this->mentions_page(std::nullopt, 0), "| -");

  const std::vector<MentionEntry> gone{{"u1", "a", "x", Timestamp{}}, {"u1", "zz", "none", Timestamp{}}};
  ASSERT_TRUE(this->people().delete_mentions("o1", gone));
  EXPECT_EQ(this->mentions_page(std::nullopt, 5), "a-/y a/m1 | -");
}

TYPED_TEST_P(ConversationPeopleCases, ErasingActivityLeavesNotificationsAndEntries) {
  this->index("m1", {"u1", "u2"}, this->ms_, "u1");
  this->put(this->entry("u1", "c1", this->ms_));
  ASSERT_TRUE(this->people().put_notification(this->notification("n1", this->t_.plus_seconds(3600)), {}));
  ASSERT_TRUE(this->people().erase_user_activity("o1", "u1"));
  EXPECT_TRUE(this->people().list_messages_by_author("o1", "u1")->empty());
  EXPECT_EQ(this->mentions_page(std::nullopt, 5), "| -");
  EXPECT_EQ(this->people().list_mentions("o1", "u2", PageRequest{std::nullopt, 5})->items.size(), 1u);
  EXPECT_TRUE(*this->people().get_notification("o1", "u1", "n1"));
  EXPECT_TRUE(*this->people().get_member_entry("o1", "s1", "u1", "c1"));
}

TYPED_TEST_P(ConversationPeopleCases, ConversationsPageByIdAndTakeTheirPatch) {
  ConversationRecord c2 = this->conversation("c2");
  c2.status = ConversationStatus::Waiting;
  c2.last_message_at = this->ms_;
  for (const auto& c : {this->conversation("c1"), c2, this->conversation("c3")})
    ASSERT_TRUE(this->stores().conversations->put_conversation(c));
  const auto ids = [&](std::optional<std::string> cursor, std::uint32_t limit) {
    return this->shown(this->people().list_conversations_page("o1", PageRequest{std::move(cursor), limit}),
                       [](const ConversationRecord& c) { return c.id; });
  };
  EXPECT_EQ(ids(std::nullopt, 2), "c1 c2 | c2");
  EXPECT_EQ(ids("c2", 2), "c3 | -");
  EXPECT_EQ(ids("c10", 1), "c2 | c2");  // any text, compared by bytes
  EXPECT_EQ(ids(std::nullopt, 0), "| -");

  const ConversationRecordPatch patch{ActorRef{ActorKind::Agent, "a1"}, std::nullopt,
                                      ConversationVisibility::Workspace, std::nullopt};
  EXPECT_FALSE(*this->people().update_conversation_record("o1", "c9", patch));
  EXPECT_EQ(*this->stores().conversations->get_conversation("o1", "c9"), std::nullopt);
  ASSERT_TRUE(*this->people().update_conversation_record("o1", "c2", patch));
  ConversationRecord expected = c2;
  expected.created_by = patch.created_by;
  expected.visibility = "workspace";
  expected.status.reset();
  EXPECT_EQ(**this->stores().conversations->get_conversation("o1", "c2"), expected);

  const ConversationRecordPatch with_time{ActorRef{ActorKind::User, "u1"}, this->ms_.plus_seconds(1),
                                          ConversationVisibility::Channel, ConversationStatus::Done};
  ASSERT_TRUE(*this->people().update_conversation_record("o1", "c2", with_time));
  auto stored = **this->stores().conversations->get_conversation("o1", "c2");
  EXPECT_EQ(stored.last_message_at, this->ms_.plus_seconds(1));
  EXPECT_EQ(stored.status, ConversationStatus::Done);
  EXPECT_EQ(stored.updated_at, c2.updated_at);
}

TYPED_TEST_P(ConversationPeopleCases, RemovingAParticipantTakesTheirEntriesInEverySpace) {
  this->put({this->participant("user:u1"), this->participant("user:u2"), this->participant("user:u1", "c2")});
  for (const char* space : {"s1", "s2"}) this->put(this->entry("u1", "c1", this->ms_, space));
  this->put(this->entry("u1", "c2", this->ms_));
  this->put(this->entry("u2", "c1", this->ms_));

  ASSERT_TRUE(this->people().remove_participant(this->conversation("c1"), "u1", this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_EQ(this->keys(), "user:u2 ");
  EXPECT_EQ(this->keys("c2"), "user:u1 ");
  for (const char* space : {"s1", "s2"})
    EXPECT_EQ(*this->people().get_member_entry("o1", space, "u1", "c1"), std::nullopt) << space;
  EXPECT_TRUE(*this->people().get_member_entry("o1", "s1", "u1", "c2"));
  EXPECT_TRUE(*this->people().get_member_entry("o1", "s1", "u2", "c1"));

  // Nothing to remove: the events still commit.
  ASSERT_TRUE(this->people().remove_participant(this->conversation("c1"), "u7", this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-2"));
}

TYPED_TEST_P(ConversationPeopleCases, DeletingAConversationsPeopleLeavesTheConversationAndOthers) {
  for (const char* c : {"c1", "c2"}) {
    ASSERT_TRUE(this->stores().conversations->put_conversation(this->conversation(c)));
    this->put({this->participant("user:u1", c)});
    this->put(this->entry("u1", c, this->ms_));
    ASSERT_TRUE(this->people().put_space_conversation_index("o1", "s1", c, this->ms_));
    this->index("m1", {"u1"}, this->ms_, "u1", std::nullopt, c);
    ASSERT_TRUE(this->people().add_reaction(MessageReaction{"o1", c, "m1", "user:u1", "👍", this->ms_}, {}));
  }
  // An author who is not among the participants handed in loses their rows too.
  this->index("m2", {}, this->ms_, "u7", std::nullopt, "c1");
  const auto participants = *this->people().list_participants("o1", "c1");
  ASSERT_TRUE(this->people().delete_conversation_people(this->conversation("c1"), participants));
  EXPECT_TRUE(this->people().list_messages_by_author("o1", "u7")->empty());

  EXPECT_EQ(this->keys("c1"), "");
  EXPECT_EQ(*this->people().get_member_entry("o1", "s1", "u1", "c1"), std::nullopt);
  EXPECT_TRUE(this->people().list_reactions("o1", "c1")->empty());
  EXPECT_EQ(this->activity_page(std::nullopt, 5), "c2 | -");
  EXPECT_EQ(this->mentions_page(std::nullopt, 5), "c2/m1 | -");
  EXPECT_EQ(this->people().list_messages_by_author("o1", "u1")->size(), 1u);
  EXPECT_TRUE(*this->stores().conversations->get_conversation("o1", "c1"));
  EXPECT_EQ(this->keys("c2"), "user:u1 ");
  EXPECT_EQ(this->people().list_reactions("o1", "c2")->size(), 1u);
}

TYPED_TEST_P(ConversationPeopleCases, ReactionsAreKeptPerEmojiAndListedByMessageBytes) {
  const auto reaction = [&](std::string message, std::string key, std::string emoji, Timestamp at) {
    return MessageReaction{"o1", "c1", std::move(message), std::move(key), std::move(emoji), at};
  };
  for (const auto& r : {reaction("m2", "user:u1", "👍", this->ms_), reaction("m10", "user:u1", "👍", this->ms_),
                        reaction("m1", "user:u2", "👍", this->ms_), reaction("m1", "user:u1", "🎉", this->ms_),
                        reaction("m1", "user:u1", "👍", this->ms_)})
    ASSERT_TRUE(this->people().add_reaction(r, {}));
  // Again: only its time moves.
  ASSERT_TRUE(this->people().add_reaction(reaction("m1", "user:u1", "👍", this->ms_.plus_seconds(1)),
                                          this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));
  auto listed = this->people().list_reactions("o1", "c1");
  ASSERT_TRUE(listed);
  std::string shown;
  for (const auto& r : *listed) shown += r.message_id + "/" + r.participant_key + "/" + r.emoji + " ";
  // Emoji compare by their bytes too: U+1F389 before U+1F44D.
  EXPECT_EQ(shown, "m1/user:u1/🎉 m1/user:u1/👍 m1/user:u2/👍 m10/user:u1/👍 m2/user:u1/👍 ");
  EXPECT_EQ((*listed)[1], reaction("m1", "user:u1", "👍", this->ms_.plus_seconds(1)));

  // Removed whatever its time; a missing one still commits the events.
  ASSERT_TRUE(this->people().remove_reaction(reaction("m1", "user:u1", "👍", Timestamp{}), this->events({"ev-2"})));
  ASSERT_TRUE(this->people().remove_reaction(reaction("m9", "user:u1", "👍", Timestamp{}), this->events({"ev-3"})));
  EXPECT_TRUE(this->committed("ev-2"));
  EXPECT_TRUE(this->committed("ev-3"));
  EXPECT_EQ(this->people().list_reactions("o1", "c1")->size(), 4u);
}

TYPED_TEST_P(ConversationPeopleCases, NotificationsAreHiddenFromTheirExpiry) {
  const Timestamp now = this->clock_->now();
  for (const char* id : {"a", "c", "b"})
    ASSERT_TRUE(this->people().put_notification(this->notification(id, now.plus_seconds(60)), {}));
  ASSERT_TRUE(this->people().put_notification(this->notification("d", now), this->events({"ev-1"})));
  ASSERT_TRUE(this->people().put_notification(this->notification("e", now.plus_seconds(-1)), {}));
  EXPECT_TRUE(this->committed("ev-1"));
  const auto ids = [&](std::optional<std::string> cursor, std::uint32_t limit) {
    return this->shown(this->people().list_notifications("o1", "u1", PageRequest{std::move(cursor), limit}),
                       [](const NotificationRecord& n) { return n.id; });
  };
  EXPECT_EQ(*this->people().get_notification("o1", "u1", "d"), std::nullopt);
  EXPECT_EQ(**this->people().get_notification("o1", "u1", "a"), this->notification("a", now.plus_seconds(60)));
  EXPECT_EQ(ids(std::nullopt, 2), "c b | b");
  EXPECT_EQ(ids("b", 2), "a | -");
  EXPECT_EQ(ids(std::nullopt, 0), "| -");

  // At the expiry of the rest, they go too.
  this->clock_->set(now.plus_seconds(60));
  EXPECT_EQ(ids(std::nullopt, 5), "| -");
  EXPECT_EQ(*this->people().get_notification("o1", "u1", "a"), std::nullopt);
}

TYPED_TEST_P(ConversationPeopleCases, DeletingAPersonsNotificationsKeepsOthers) {
  const Timestamp later = this->t_.plus_seconds(3600);
  for (const auto& n : {this->notification("n1", later), this->notification("n2", later, "u2"),
                        this->notification("n3", later, "u1", "o2")})
    ASSERT_TRUE(this->people().put_notification(n, {}));
  ASSERT_TRUE(this->people().delete_user_notifications("o1", "u1"));
  EXPECT_EQ(*this->people().get_notification("o1", "u1", "n1"), std::nullopt);
  EXPECT_TRUE(*this->people().get_notification("o1", "u2", "n2"));
  EXPECT_TRUE(*this->people().get_notification("o2", "u1", "n3"));
}

TYPED_TEST_P(ConversationPeopleCases, ProfilesReadBackAsWrittenAndInTheOrderAsked) {
  EXPECT_EQ(*this->people().get_user_profile("o1", "a"), std::nullopt);
  UserProfileRecord a = this->profile("a", "first");
  ASSERT_TRUE(this->people().put_user_profile(a, this->events({"ev-1"})));
  a.title = "second";
  a.notifications.levels = {{"direct", NotifyLevel::All}, {"group", NotifyLevel::NewPosts}};
  a.notifications.delivery["mention"] = KindDelivery{DeliveryMethod::Email, DeliveryFrequency::Daily};
  a.status = CustomStatus{"🌴", std::nullopt, this->ms_};
  ASSERT_TRUE(this->people().put_user_profile(a, this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_TRUE(this->committed("ev-2"));
  EXPECT_EQ(**this->people().get_user_profile("o1", "a"), a);

  const std::vector<std::string> asked{"a", "b", "a"};
  auto many = this->people().get_user_profiles("o1", asked);
  ASSERT_TRUE(many);
  EXPECT_EQ(*many, (std::vector<UserProfileRecord>{a, a}));
  const std::vector<std::string> none{"b", "c"};
  EXPECT_TRUE(this->people().get_user_profiles("o1", none)->empty());
  EXPECT_TRUE(this->people().get_user_profiles("o1", {})->empty());

  ASSERT_TRUE(this->people().delete_user_profile("o1", "a"));
  ASSERT_TRUE(this->people().delete_user_profile("o1", "a"));
  EXPECT_EQ(*this->people().get_user_profile("o1", "a"), std::nullopt);
}

TYPED_TEST_P(ConversationPeopleCases, ASpacesPeopleSettingsGoTogether) {
  AgentProfileRecord a1 = this->agent_profile("s1", "a1");
  a1.may_start_conversations = false;
  a1.owner_user_id = "u1";
  WorkspaceConversationSettingsRecord s1 = this->settings("s1");
  s1.agent_conversations = AgentConversations::Shared;
  s1.agent_conversations_channel_id = "ch1";
  s1.retention_days = 30;
  for (const auto& p : {a1, this->agent_profile("s1", "a2"), this->agent_profile("s2", "a1")})
    ASSERT_TRUE(this->people().put_agent_profile(p, {}));
  ASSERT_TRUE(this->people().put_space_conversation_settings(s1, this->events({"ev-1"})));
  ASSERT_TRUE(this->people().put_space_conversation_settings(this->settings("s2"), {}));
  ASSERT_TRUE(this->people().put_user_profile(this->profile("u1", "t"), {}));
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_EQ(**this->people().get_agent_profile("o1", "s1", "a1"), a1);
  EXPECT_EQ(**this->people().get_space_conversation_settings("o1", "s1"), s1);

  ASSERT_TRUE(this->people().delete_space_people_settings("o1", "s1"));
  EXPECT_EQ(*this->people().get_agent_profile("o1", "s1", "a1"), std::nullopt);
  EXPECT_EQ(*this->people().get_agent_profile("o1", "s1", "a2"), std::nullopt);
  EXPECT_EQ(*this->people().get_space_conversation_settings("o1", "s1"), std::nullopt);
  EXPECT_TRUE(*this->people().get_agent_profile("o1", "s2", "a1"));
  EXPECT_TRUE(*this->people().get_space_conversation_settings("o1", "s2"));
  EXPECT_TRUE(*this->people().get_user_profile("o1", "u1"));
}

REGISTER_TYPED_TEST_SUITE_P(ConversationPeopleCases, ParticipantsComeInKeyOrderInEveryStateWithTheirLevel,
                            InsertingMissingParticipantsLeavesPresentOnesAlone,
                            ASetStateRewritesOnlyAStoredParticipant,
                            UserParticipationsSortBySpaceThenConversationAndSkipAgents,
                            MemberEntriesKeepTheirFieldsAndAbsentOnes, ActivityPagesFollowTheirCursors,
                            TimesWithinOneMillisecondArePagedOnceEach,
                            ATouchMovesTimesForwardAtMostOncePerInterval,
                            TheAuthorIndexOnlyRaisesFlagsAndKeepsTheFirstTime,
                            MentionsPageNewestFirstAndBreakTiesByConversationThenMessage,
                            ErasingActivityLeavesNotificationsAndEntries, ConversationsPageByIdAndTakeTheirPatch,
                            RemovingAParticipantTakesTheirEntriesInEverySpace,
                            DeletingAConversationsPeopleLeavesTheConversationAndOthers,
                            ReactionsAreKeptPerEmojiAndListedByMessageBytes, NotificationsAreHiddenFromTheirExpiry,
                            DeletingAPersonsNotificationsKeepsOthers,
                            ProfilesReadBackAsWrittenAndInTheOrderAsked, ASpacesPeopleSettingsGoTogether);

}  // namespace rux::store::testing
