// Channel cases over every back end: names unique within a space by their key (letter
// case folded), a taken id or name answered without writing anything or committing the
// effects, renames that free exactly the name the channel held, deletes that take the
// members and the thread index, the throttled thread index and its pages.
#pragma once

#include <string>
#include <vector>

#include "core/store/channel_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ChannelCases : public StoreCasesTest<BackEnd> {
 protected:
  ChannelStore& channels() { return *this->stores().channels; }
  ChannelRecord channel(std::string id, std::string name, std::string space = "s1") const {
    ChannelRecord c;
    c.organisation_id = "o1";
    c.workspace_id = std::move(space);
    c.id = std::move(id);
    c.name = std::move(name);
    c.purpose = "talk";
    c.created_at = this->t_;
    c.updated_at = this->t_;
    return c;
  }
  ChannelMemberRecord member(std::string channel_id, std::string user, std::string space = "s1") const {
    ChannelMemberRecord m;
    m.organisation_id = "o1";
    m.workspace_id = std::move(space);
    m.channel_id = std::move(channel_id);
    m.user_id = std::move(user);
    m.joined_at = this->t_;
    return m;
  }
  CreateChannelOutcome create(const ChannelRecord& c, std::vector<ChannelMemberRecord> members = {},
                              std::vector<OutboxEvent> effects = {}) {
    auto outcome = channels().create_channel(c, members, effects);
    EXPECT_TRUE(outcome) << outcome.error().chain_text();
    return outcome ? *outcome : CreateChannelOutcome{};
  }
  std::string stored_name(std::string_view id) {
    auto c = channels().get_channel("o1", id);
    EXPECT_TRUE(c) << c.error().chain_text();
    return c && *c ? (*c)->name : "-";
  }
  std::string user_channels(std::string_view user, std::string_view space = "s1") {
    auto ids = channels().list_user_channels("o1", space, user);
    EXPECT_TRUE(ids) << ids.error().chain_text();
    std::string out;
    for (const auto& id : *ids) out += id + " ";
    return out;
  }
  void link(std::string_view channel_id, std::string_view conversation, Timestamp at) {
    ASSERT_TRUE(channels().link_conversation("o1", "s1", channel_id, conversation, at, Duration{10, 0}));
  }
  // The conversation ids of one page and its cursor, as "c b | <cursor>" ("-" for none).
  std::string threads(std::string_view channel_id, std::optional<std::string> cursor, std::uint32_t limit) {
    auto page = channels().list_channel_conversations("o1", channel_id, PageRequest{std::move(cursor), limit});
    EXPECT_TRUE(page) << page.error().chain_text();
    if (!page) return "failed";
    std::string out;
    for (const auto& a : page->items) out += a.conversation_id + " ";
    return out + "| " + page->next_cursor.value_or("-");
  }
  std::optional<Timestamp> thread_time(std::string_view channel_id, std::string_view conversation) {
    auto page = channels().list_channel_conversations("o1", channel_id, PageRequest{std::nullopt, 100});
    EXPECT_TRUE(page);
    for (const auto& a : page->items)
      if (a.conversation_id == conversation) return a.last_message_at;
    return std::nullopt;
  }
  const Timestamp ms_ = Timestamp{1'700'000'100, 7'000'000};  // a whole millisecond
};

TYPED_TEST_SUITE_P(ChannelCases);

TYPED_TEST_P(ChannelCases, NamesAreUniqueWithinASpaceByTheirKey) {
  EXPECT_EQ(this->create(this->channel("c1", "sales"), {this->member("c1", "u1")}, {this->event("e1")}),
            CreateChannelOutcome{ChannelCreated{}});
  EXPECT_TRUE(this->committed("e1"));

  const struct {
    const char* id;
    const char* name;
    const char* space;
    CreateChannelOutcome outcome;
  } cases[] = {
      {"c2", "Sales", "s1", ChannelNameTaken{"c1"}},        // letter case folds
      {"c1", "elsewhere", "s1", ChannelAlreadyExists{}},    // the id is looked at first
      {"c1", "SALES", "s1", ChannelAlreadyExists{}},
      {"c3", "sales ", "s1", ChannelCreated{}},             // spaces are not folded
      {"c4", "Sales", "s2", ChannelCreated{}},              // another space
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string event_id = "case-" + std::to_string(n++);
    EXPECT_EQ(this->create(this->channel(c.id, c.name, c.space), {this->member(c.id, "u9", c.space)}, {this->event(event_id)}),
              c.outcome)
        << c.id << " " << c.name;
    EXPECT_EQ(this->committed(event_id), std::holds_alternative<ChannelCreated>(c.outcome)) << c.id << " " << c.name;
  }
  // The refused creates left the stored channel and its members as they were.
  EXPECT_EQ(this->stored_name("c1"), "sales");
  EXPECT_EQ(this->user_channels("u9"), "c3 ");
  EXPECT_EQ(this->user_channels("u9", "s2"), "c4 ");
  auto listed = this->channels().list_channels("o1", "s1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], this->channel("c1", "sales"));
  EXPECT_EQ((*listed)[1].id, "c3");
}

TYPED_TEST_P(ChannelCases, ARenameFreesOnlyTheNameTheChannelHeld) {
  ASSERT_EQ(this->create(this->channel("c1", "alpha")), CreateChannelOutcome{ChannelCreated{}});
  ASSERT_EQ(this->create(this->channel("c2", "beta")), CreateChannelOutcome{ChannelCreated{}});

  // A rename to another channel's name answers the holder and changes nothing.
  auto clash = this->channels().update_channel(this->channel("c1", "BETA"), std::vector{this->event("e1")});
  ASSERT_TRUE(clash);
  EXPECT_EQ(*clash, std::optional<std::string>("c2"));
  EXPECT_FALSE(this->committed("e1"));
  EXPECT_EQ(this->stored_name("c1"), "alpha");

  // Its own name in another case is no clash, and the claim stays the channel's.
  auto recased = this->channels().update_channel(this->channel("c1", "Alpha"), std::vector{this->event("e2")});
  ASSERT_TRUE(recased);
  EXPECT_EQ(*recased, std::nullopt);
  EXPECT_TRUE(this->committed("e2"));
  EXPECT_EQ(this->create(this->channel("c3", "alpha")), CreateChannelOutcome{ChannelNameTaken{"c1"}});

  // A rename to a new key frees the old one: a new channel may take it.
  ASSERT_EQ(*this->channels().update_channel(this->channel("c1", "gamma"), {}), std::nullopt);
  EXPECT_EQ(this->create(this->channel("c3", "alpha")), CreateChannelOutcome{ChannelCreated{}});
  EXPECT_EQ(this->create(this->channel("c4", "Gamma")), CreateChannelOutcome{ChannelNameTaken{"c1"}});

  // The old name comes from the stored channel, not from the record handed in: renaming
  // c2 frees "beta" and leaves c3's claim on "alpha" alone.
  ASSERT_EQ(*this->channels().update_channel(this->channel("c2", "delta"), {}), std::nullopt);
  EXPECT_EQ(this->create(this->channel("c5", "alpha")), CreateChannelOutcome{ChannelNameTaken{"c3"}});
  EXPECT_EQ(this->create(this->channel("c5", "beta")), CreateChannelOutcome{ChannelCreated{}});

  // An update of a channel that is not stored inserts it.
  ASSERT_EQ(*this->channels().update_channel(this->channel("c9", "new"), {}), std::nullopt);
  EXPECT_EQ(this->stored_name("c9"), "new");
}

TYPED_TEST_P(ChannelCases, DeletingAChannelTakesItsMembersAndThreadsAndFreesItsName) {
  ASSERT_EQ(this->create(this->channel("c1", "alpha"), {this->member("c1", "u1"), this->member("c1", "u2")}),
            CreateChannelOutcome{ChannelCreated{}});
  ASSERT_EQ(this->create(this->channel("c2", "beta"), {this->member("c2", "u1")}),
            CreateChannelOutcome{ChannelCreated{}});
  this->link("c1", "t1", this->ms_);
  this->link("c2", "t2", this->ms_);
  EXPECT_EQ(this->user_channels("u1"), "c1 c2 ");

  ASSERT_TRUE(this->channels().delete_channel(this->channel("c1", "alpha"), std::vector{this->event("e1")}));
  EXPECT_TRUE(this->committed("e1"));
  EXPECT_EQ(this->stored_name("c1"), "-");
  EXPECT_TRUE(this->channels().list_channel_members("o1", "c1")->empty());
  EXPECT_EQ(this->user_channels("u1"), "c2 ");
  EXPECT_EQ(this->threads("c1", std::nullopt, 5), "| -");
  EXPECT_EQ(this->threads("c2", std::nullopt, 5), "t2 | -");
  EXPECT_EQ(this->create(this->channel("c3", "ALPHA")), CreateChannelOutcome{ChannelCreated{}});

  // Deleting a channel that is gone again, under a name now held by another channel,
  // leaves that channel's claim in place.
  ASSERT_TRUE(this->channels().delete_channel(this->channel("c1", "alpha"), {}));
  EXPECT_EQ(this->create(this->channel("c4", "alpha")), CreateChannelOutcome{ChannelNameTaken{"c3"}});
}

TYPED_TEST_P(ChannelCases, MembersAreKeptPerChannelAndPerson) {
  ChannelMemberRecord chatty = this->member("c1", "u2");
  chatty.set_notify_level(NotifyLevel::NewPosts);
  chatty.added_by = "u1";
  ASSERT_TRUE(this->channels().put_channel_members(
      std::vector{chatty, this->member("c1", "u1"), this->member("c2", "u1", "s2")}, std::vector{this->event("e1")}));
  EXPECT_TRUE(this->committed("e1"));
  auto members = this->channels().list_channel_members("o1", "c1");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].user_id, "u1");
  EXPECT_EQ((*members)[1].notify_level(), NotifyLevel::NewPosts);
  EXPECT_EQ((*members)[1].added_by, std::optional<std::string>("u1"));
  EXPECT_EQ(this->user_channels("u1"), "c1 ");
  EXPECT_EQ(this->user_channels("u1", "s2"), "c2 ");

  // Removing the last member of a channel; removing one that is not there still commits.
  ASSERT_TRUE(this->channels().remove_channel_member(this->member("c2", "u1", "s2"), std::vector{this->event("e2")}));
  ASSERT_TRUE(this->channels().remove_channel_member(this->member("c2", "u1", "s2"), std::vector{this->event("e3")}));
  EXPECT_TRUE(this->committed("e2"));
  EXPECT_TRUE(this->committed("e3"));
  EXPECT_TRUE(this->channels().list_channel_members("o1", "c2")->empty());
  EXPECT_EQ(this->user_channels("u1", "s2"), "");
  EXPECT_EQ(*this->channels().get_channel_member("o1", "c2", "u1"), std::nullopt);
  EXPECT_TRUE(*this->channels().get_channel_member("o1", "c1", "u2"));
}

TYPED_TEST_P(ChannelCases, AThreadMovesForwardAtMostOncePerIntervalAndAtOnceToAnotherChannel) {
  const struct {
    const char* channel;
    std::int64_t at_ms;  // after ms_
    std::int64_t stored_ms;
  } steps[] = {
      {"c1", 0, 0},          // first link
      {"c1", 5'000, 0},      // within the interval
      {"c1", -1'000, 0},     // older
      {"c1", 10'000, 10'000},
      {"c2", -60'000, -60'000},  // another channel: moves even to an older time
  };
  for (const auto& s : steps) {
    this->link(s.channel, "t1", this->ms_.plus_nanos(s.at_ms * 1'000'000));
    EXPECT_EQ(this->thread_time(s.channel, "t1"), this->ms_.plus_nanos(s.stored_ms * 1'000'000))
        << s.channel << " " << s.at_ms;
  }
  EXPECT_EQ(this->threads("c1", std::nullopt, 5), "| -");

  // A time finer than a millisecond is kept floored to it.
  this->link("c3", "t2", this->ms_.plus_nanos(999'999));
  EXPECT_EQ(this->thread_time("c3", "t2"), this->ms_);

  // Unlinking ignores the channel it is given.
  ASSERT_TRUE(this->channels().unlink_conversation("o1", "wrong", "t1"));
  EXPECT_EQ(this->threads("c2", std::nullopt, 5), "| -");
}

TYPED_TEST_P(ChannelCases, ThreadPagesFollowTheirCursors) {
  for (const char* id : {"a", "b", "c"}) this->link("c1", id, this->ms_);
  this->link("c1", "z", this->ms_.plus_seconds(-1));
  this->link("c2", "other", this->ms_.plus_seconds(5));
  const std::string ms = std::to_string(this->ms_.unix_millis());

  EXPECT_EQ(this->threads("c1", std::nullopt, 2), "c b | " + ms + ":b");
  EXPECT_EQ(this->threads("c1", ms + ":b", 2), "a z | -");
  EXPECT_EQ(this->threads("c1", ms + ":b", 1), "a | " + ms + ":a");
  EXPECT_EQ(this->threads("c1", "not a cursor", 5), "c b a z | -");
  EXPECT_EQ(this->threads("c1", std::nullopt, 0), "| -");
}

REGISTER_TYPED_TEST_SUITE_P(ChannelCases, NamesAreUniqueWithinASpaceByTheirKey,
                            ARenameFreesOnlyTheNameTheChannelHeld,
                            DeletingAChannelTakesItsMembersAndThreadsAndFreesItsName,
                            MembersAreKeptPerChannelAndPerson,
                            AThreadMovesForwardAtMostOncePerIntervalAndAtOnceToAnotherChannel,
                            ThreadPagesFollowTheirCursors);

}  // namespace rux::store::testing
