// Chat mirror cases over every back end: mirrored messages whose time only moves forward
// and whose deletion is final, the thread deletion that takes the conversation's mirror
// with it, channel members, hidden messages and prompts, placeholder indexes and
// erasures, and the placeholder lease under a moving clock.
#pragma once

#include <limits>

#include <string>
#include <vector>

#include "core/store/chat_mirror_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ChatMirrorCases : public StoreCasesTest<BackEnd> {
 protected:
  ChatMirrorStore& mirror() { return *this->stores().chat_mirror; }

  MirrorMessageRecord mirrored(std::string key, std::string conversation, std::string message, Timestamp at,
                               std::string org = "o1") const {
    MirrorMessageRecord m;
    m.platform_message_key = std::move(key);
    m.organisation_id = std::move(org);
    m.conversation_id = std::move(conversation);
    m.message_id = std::move(message);
    m.channel = "C1";
    m.platform_message_id = "p-" + m.platform_message_key;
    m.platform_at = at;
    m.created_at = this->t_;
    return m;
  }
  MirrorThreadRecord thread(std::string conversation, std::string thread_key) const {
    MirrorThreadRecord t;
    t.organisation_id = "o1";
    t.conversation_id = std::move(conversation);
    t.workspace_id = "s1";
    t.binding_id = "b1";
    t.installation_id = "i1";
    t.platform_workspace_id = "T1";
    t.channel = "C1";
    t.thread_root = "root";
    t.thread_key = std::move(thread_key);
    t.created_at = this->t_;
    return t;
  }
  PlatformMemberRecord member(std::string platform_user) const {
    PlatformMemberRecord m;
    m.organisation_id = "o1";
    m.binding_id = "b1";
    m.platform_user_id = std::move(platform_user);
    m.updated_at = this->t_;
    return m;
  }
  bool acquire(const char* holder) {
    auto held = mirror().acquire_placeholder_lease("o1", "c1", holder, Duration{30, 0});
    EXPECT_TRUE(held);
    return held && *held;
  }
  bool renew(const char* holder) {
    auto renewed = mirror().renew_placeholder_lease("o1", "c1", holder, Duration{30, 0});
    EXPECT_TRUE(renewed);
    return renewed && *renewed;
  }
};

TYPED_TEST_SUITE_P(ChatMirrorCases);

TYPED_TEST_P(ChatMirrorCases, MirroredMessageTimeMovesForwardAndDeletionIsFinal) {
  const Timestamp t = this->t_;
  ASSERT_TRUE(this->mirror().put_mirror_message(this->mirrored("k1", "c1", "m1", t)));
  struct Case {
    const char* name;
    Timestamp at;
    bool deleted;
    MirrorUpdateOutcome outcome;
    Timestamp stored_at;
    bool stored_deleted;
  };
  const Timestamp later = t.plus_nanos(1), earlier = t.plus_nanos(-5);
  const Case cases[] = {
      {"same time", t, false, MirrorUpdateOutcome::Stale, t, false},
      {"one nanosecond later", later, false, MirrorUpdateOutcome::Updated, later, false},
      {"earlier", earlier, false, MirrorUpdateOutcome::Stale, later, false},
      {"deleted at an earlier time keeps the later", earlier, true, MirrorUpdateOutcome::Updated, later, true},
      {"after deletion", later.plus_nanos(9), false, MirrorUpdateOutcome::AlreadyDeleted, later, true},
      {"deleted again", later.plus_nanos(9), true, MirrorUpdateOutcome::AlreadyDeleted, later, true},
  };
  for (const Case& c : cases) {
    auto outcome = this->mirror().update_mirror_message("o1", "k1", c.at, c.deleted);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(*outcome, c.outcome) << c.name;
    auto stored = this->mirror().get_mirror_message("o1", "k1");
    ASSERT_TRUE(stored && *stored) << c.name;
    EXPECT_EQ((*stored)->platform_at, c.stored_at) << c.name;
    EXPECT_EQ((*stored)->deleted, c.stored_deleted) << c.name;
  }
  EXPECT_EQ(this->mirror().update_mirror_message("o1", "k9", t, false), MirrorUpdateOutcome::NotFound);
  EXPECT_FALSE(this->mirror().get_mirror_message("o1", "k9").value());
}

TYPED_TEST_P(ChatMirrorCases, DeletingAThreadTakesTheConversationsMirror) {
  const Timestamp t = this->t_;
  for (const auto& m : {this->mirrored("k1", "c1", "m1", t), this->mirrored("k2", "c1", "m1", t),
                        this->mirrored("k3", "c2", "m1", t), this->mirrored("k4", "c1", "m1", t, "o2")})
    ASSERT_TRUE(this->mirror().put_mirror_message(m));
  auto found = this->mirror().find_mirror_message("o1", "c1", "m1");
  ASSERT_TRUE(found && *found);
  EXPECT_TRUE((*found)->platform_message_key == "k1" || (*found)->platform_message_key == "k2");

  ASSERT_TRUE(this->mirror().put_mirror_thread(this->thread("c1", "slack:T1:C1:root")));
  ASSERT_TRUE(this->mirror().put_mirror_thread(this->thread("c2", "slack:T1:C1:other")));
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:root", "U1"), true);
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:root", "U1"), false);
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:root", "U2"), true);
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:other", "U1"), true);
  ASSERT_TRUE(this->mirror().hide_mirror_message("o1", "c1", "k1", "U1"));
  ASSERT_TRUE(this->mirror().hide_mirror_message("o1", "c1", "k1", "U2"));  // one per platform message
  ASSERT_TRUE(this->mirror().hide_mirror_message("o1", "c1", "k2", "U1"));
  EXPECT_EQ(this->mirror().count_hidden("o1", "c1"), 2u);

  ASSERT_TRUE(this->mirror().delete_mirror_thread("o1", "c1"));
  EXPECT_FALSE(this->mirror().get_mirror_thread("o1", "c1").value());
  EXPECT_TRUE(this->mirror().get_mirror_thread("o1", "c2").value());
  EXPECT_FALSE(this->mirror().get_mirror_message("o1", "k1").value());
  EXPECT_FALSE(this->mirror().get_mirror_message("o1", "k2").value());
  EXPECT_TRUE(this->mirror().get_mirror_message("o1", "k3").value());
  EXPECT_TRUE(this->mirror().get_mirror_message("o2", "k4").value());  // another organisation
  EXPECT_EQ(this->mirror().count_hidden("o1", "c1"), 0u);
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:root", "U1"), true);
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:other", "U1"), false);

  // Without a thread it still removes the conversation's mirrored messages.
  ASSERT_TRUE(this->mirror().put_mirror_message(this->mirrored("k5", "c3", "m1", t)));
  ASSERT_TRUE(this->mirror().delete_mirror_thread("o1", "c3"));
  EXPECT_FALSE(this->mirror().get_mirror_message("o1", "k5").value());
}

TYPED_TEST_P(ChatMirrorCases, OrganisationsKeepTheirOwnMessagesAndPromptsUnderOneKey) {
  const Timestamp t = this->t_;
  ASSERT_TRUE(this->mirror().put_mirror_message(this->mirrored("k1", "c1", "m1", t)));
  ASSERT_TRUE(this->mirror().put_mirror_message(this->mirrored("k1", "c9", "m9", t, "o2")));
  EXPECT_EQ(this->mirror().get_mirror_message("o1", "k1").value()->conversation_id, "c1");
  EXPECT_EQ(this->mirror().get_mirror_message("o2", "k1").value()->conversation_id, "c9");
  EXPECT_FALSE(this->mirror().get_mirror_message("o3", "k1").value());

  // A change through one organisation leaves the other's row as it was.
  EXPECT_EQ(this->mirror().update_mirror_message("o2", "k1", t.plus_seconds(1), true), MirrorUpdateOutcome::Updated);
  EXPECT_EQ(this->mirror().update_mirror_message("o3", "k1", t.plus_seconds(1), true), MirrorUpdateOutcome::NotFound);
  EXPECT_FALSE(this->mirror().get_mirror_message("o1", "k1").value()->deleted);
  EXPECT_EQ(this->mirror().update_mirror_message("o1", "k1", t.plus_seconds(2), false), MirrorUpdateOutcome::Updated);

  // Prompts too are counted per organisation.
  EXPECT_EQ(this->mirror().record_prompt("o1", "slack:T1:C1:root", "U1"), true);
  EXPECT_EQ(this->mirror().record_prompt("o2", "slack:T1:C1:root", "U1"), true);
  EXPECT_EQ(this->mirror().record_prompt("o2", "slack:T1:C1:root", "U1"), false);
}

TYPED_TEST_P(ChatMirrorCases, ChannelMembersListInPlatformUserOrder) {
  for (const char* u : {"U3", "U1", "U2"}) ASSERT_TRUE(this->mirror().put_chat_channel_member(this->member(u)));
  PlatformMemberRecord gone = this->member("U1");
  gone.removed_at = this->t_;
  ASSERT_TRUE(this->mirror().put_chat_channel_member(gone));  // replaces; departed members stay listed
  auto listed = this->mirror().list_chat_channel_members("o1", "b1");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<PlatformMemberRecord>{gone, this->member("U2"), this->member("U3")}));
  ASSERT_TRUE(this->mirror().remove_chat_channel_member("o1", "b1", "U2"));
  EXPECT_FALSE(this->mirror().get_chat_channel_member("o1", "b1", "U2").value());
  ASSERT_TRUE(this->mirror().clear_chat_channel_members("o1", "b1"));
  EXPECT_EQ(this->mirror().list_chat_channel_members("o1", "b1")->size(), 0u);
}

TYPED_TEST_P(ChatMirrorCases, PlaceholderIndexesAndErasures) {
  using M = ConversationMessageRef;
  for (const auto& [placeholder, conversation, message] :
       {std::tuple{"p2", "c1", "m4"}, std::tuple{"p1", "c1", "m9"}, std::tuple{"p1", "c1", "m2"},
        std::tuple{"p1", "c2", "m1"}, std::tuple{"p3", "c9", "m1"}})
    ASSERT_TRUE(this->mirror().index_placeholder_message("o1", placeholder, M{conversation, message}));
  ASSERT_TRUE(this->mirror().index_placeholder_message("o2", "p0", M{"c1", "m1"}));  // another organisation
  EXPECT_EQ(this->mirror().list_conversation_placeholders("o1", "c1"),
            (std::vector<PlaceholderMessageRef>{{"p1", "m2"}, {"p1", "m9"}, {"p2", "m4"}}));
  EXPECT_EQ(this->mirror().list_placeholder_messages("o1", "p1"),
            (std::vector<M>{{"c1", "m2"}, {"c1", "m9"}, {"c2", "m1"}}));

  // Indexing again moves the time.
  EXPECT_EQ(this->mirror().placeholder_message_indexed_at("o1", "p1", M{"c2", "m1"}).value(), std::optional(this->t_));
  this->clock_->advance_nanos(1'000'000'000);
  ASSERT_TRUE(this->mirror().index_placeholder_message("o1", "p1", M{"c2", "m1"}));
  EXPECT_EQ(this->mirror().placeholder_message_indexed_at("o1", "p1", M{"c2", "m1"}).value(),
            std::optional(this->clock_->now()));

  // The first pseudonym stays; each batch replaces the progress.
  EXPECT_EQ(this->mirror().start_placeholder_erasure("o1", "p1", {"Alder", 0}), (PlaceholderErasure{"Alder", 0}));
  EXPECT_EQ(this->mirror().start_placeholder_erasure("o1", "p1", {"Birch", 5}), (PlaceholderErasure{"Alder", 0}));
  const std::vector<M> batch{{"c1", "m2"}, {"c1", "m9"}, {"c7", "nope"}};
  ASSERT_TRUE(this->mirror().unindex_and_erase("o1", "p1", {"Alder", 2}, batch));
  EXPECT_EQ(this->mirror().list_placeholder_messages("o1", "p1"), (std::vector<M>{{"c2", "m1"}}));
  EXPECT_EQ(this->mirror().get_placeholder_erasure("o1", "p1").value(), std::optional(PlaceholderErasure{"Alder", 2}));
  // A placeholder with nothing indexed stores its erasure all the same.
  ASSERT_TRUE(this->mirror().unindex_and_erase("o1", "p8", {"Cedar", 0}, {}));
  EXPECT_EQ(this->mirror().get_placeholder_erasure("o1", "p8").value(), std::optional(PlaceholderErasure{"Cedar", 0}));
  auto e = this->events({"cleared"});
  ASSERT_TRUE(this->mirror().clear_placeholder_erasures("o1", "p1", e));
  EXPECT_TRUE(this->committed("cleared"));
  EXPECT_FALSE(this->mirror().get_placeholder_erasure("o1", "p1").value());

  // Deleting a placeholder leaves its index and person links.
  PlaceholderRecord p{"p1", "o1", ChatPlatform::Teams, "T1", "U1", "Ann", this->t_};
  auto e1 = this->events({"put"});
  ASSERT_TRUE(this->mirror().put_placeholder(p, e1));
  EXPECT_TRUE(this->committed("put"));
  EXPECT_EQ(this->mirror().get_placeholder("o1", "p1").value(), std::optional(p));
  for (const char* id : {"p2", "p1", "p2"}) ASSERT_TRUE(this->mirror().add_user_placeholder("o1", "u1", id));
  auto e2 = this->events({"deleted"});
  ASSERT_TRUE(this->mirror().delete_placeholder("o1", "p1", e2));
  EXPECT_TRUE(this->committed("deleted"));
  EXPECT_FALSE(this->mirror().get_placeholder("o1", "p1").value());
  EXPECT_EQ(this->mirror().list_placeholder_messages("o1", "p1")->size(), 1u);
  EXPECT_EQ(this->mirror().list_user_placeholders("o1", "u1"), (std::vector<std::string>{"p1", "p2"}));
  ASSERT_TRUE(this->mirror().remove_user_placeholder("o1", "u1", "p1"));
  EXPECT_EQ(this->mirror().list_user_placeholders("o1", "u1"), (std::vector<std::string>{"p2"}));
}

TYPED_TEST_P(ChatMirrorCases, PlaceholderLeaseRefusesOthersUntilItsExpiry) {
  EXPECT_TRUE(this->acquire("A"));
  EXPECT_FALSE(this->acquire("B"));
  EXPECT_FALSE(this->renew("B"));
  this->clock_->advance_nanos(29'999'999'999);
  EXPECT_FALSE(this->acquire("B"));  // one nanosecond before the expiry
  EXPECT_TRUE(this->renew("A"));     // now expires 30 s from here
  this->clock_->advance_nanos(30'000'000'000);
  // At the expiry itself the lease has lapsed: no renewal, and another holder takes it.
  EXPECT_FALSE(this->renew("A"));
  EXPECT_TRUE(this->acquire("B"));
  EXPECT_FALSE(this->renew("A"));
  EXPECT_FALSE(this->acquire("A"));
  // A release by someone else leaves the lease; by its holder frees it.
  ASSERT_TRUE(this->mirror().release_placeholder_lease("o1", "c1", "A"));
  EXPECT_FALSE(this->acquire("C"));
  ASSERT_TRUE(this->mirror().release_placeholder_lease("o1", "c1", "B"));
  EXPECT_TRUE(this->acquire("C"));
  // Leases are per conversation.
  EXPECT_EQ(this->mirror().acquire_placeholder_lease("o1", "c2", "A", Duration{30, 0}), true);
}

TYPED_TEST_P(ChatMirrorCases, AnEndlessLeaseHolds) {
  // A time to live too long to add to now holds the lease to the end of time rather than
  // letting it lapse at once.
  for (const Duration ttl : {Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999},
                             Duration{9'223'372'036'854'775ULL, 807'000'001}}) {
    ASSERT_TRUE(this->mirror().release_placeholder_lease("o1", "c3", "A"));
    EXPECT_EQ(this->mirror().acquire_placeholder_lease("o1", "c3", "A", ttl), true);
    this->clock_->advance_nanos(1'000'000'000);
    EXPECT_EQ(this->mirror().acquire_placeholder_lease("o1", "c3", "B", Duration{30, 0}), false);
    EXPECT_EQ(this->mirror().renew_placeholder_lease("o1", "c3", "A", ttl), true);
  }
}

REGISTER_TYPED_TEST_SUITE_P(ChatMirrorCases, MirroredMessageTimeMovesForwardAndDeletionIsFinal,
                            OrganisationsKeepTheirOwnMessagesAndPromptsUnderOneKey,
                            AnEndlessLeaseHolds,
                            DeletingAThreadTakesTheConversationsMirror, ChannelMembersListInPlatformUserOrder,
                            PlaceholderIndexesAndErasures, PlaceholderLeaseRefusesOthersUntilItsExpiry);

}  // namespace rux::store::testing
