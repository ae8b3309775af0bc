// The chat mirror and the channel store over SQLite, where only the database shows: the
// key columns copied from the bodies, a damaged body failing a whole list, the erased
// count checked on read, and the expiry column of a lease. The shared behaviour runs
// from store/testing/{chat_mirror,channel}_cases.hpp.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/store/channel_store.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class ChatMirrorSqliteTest : public ::testing::Test {
 public:
  ChatMirrorSqliteTest() { serve_from_sqlite(stores_, store_); }
  ChatMirrorStore& mirror() { return *stores_.chat_mirror; }
  ChannelStore& channels() { return *stores_.channels; }
  std::int64_t integer(std::string_view sql) { return query_int(*store_, sql); }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScratchFolder folder_;
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
};

TEST_F(ChatMirrorSqliteTest, AMessageRowMirrorsItsTimeAndTombstone) {
  MirrorMessageRecord m;
  m.platform_message_key = "k1";
  m.organisation_id = "o1";
  m.conversation_id = "c1";
  m.message_id = "m1";
  m.channel = "C1";
  m.platform_message_id = "p1";
  m.platform_at = Timestamp{100, 5};
  m.created_at = Timestamp{100, 0};
  ASSERT_TRUE(mirror().put_mirror_message(m));
  EXPECT_EQ(integer("SELECT platform_at_ns FROM chat_mirror_messages"), 100'000'000'005);
  ASSERT_EQ(mirror().update_mirror_message("o1", "k1", Timestamp{90, 0}, true), MirrorUpdateOutcome::Updated);
  EXPECT_EQ(integer("SELECT deleted FROM chat_mirror_messages"), 1);
  EXPECT_EQ(integer("SELECT platform_at_ns FROM chat_mirror_messages"), 100'000'000'005);
  EXPECT_EQ(integer("SELECT json_extract(body, '$.deleted') FROM chat_mirror_messages"), 1);
}

TEST_F(ChatMirrorSqliteTest, OneDamagedBodyFailsTheWholeList) {
  const struct {
    const char* name;
    const char* damage;
    std::function<bool(ChatMirrorSqliteTest&)> read_fails;
  } cases[] = {
      {"chat channel members",
       "INSERT INTO chat_channel_members VALUES ('o1', 'b1', 'U9', '{\"organisation_id\":')",
       [](ChatMirrorSqliteTest& t) { return !t.mirror().list_chat_channel_members("o1", "b1"); }},
      {"an erased count beyond 32 bits", "INSERT INTO chat_placeholder_erasures VALUES ('o1', 'p1', 'Alder', 4294967296)",
       [](ChatMirrorSqliteTest& t) { return !t.mirror().get_placeholder_erasure("o1", "p1"); }},
      {"a negative erased count", "UPDATE chat_placeholder_erasures SET erased = -1",
       [](ChatMirrorSqliteTest& t) { return !t.mirror().get_placeholder_erasure("o1", "p1"); }},
      {"channels", "INSERT INTO channels VALUES ('o1', 's1', 'ch9', 'broken', 'not json')",
       [](ChatMirrorSqliteTest& t) { return !t.channels().list_channels("o1", "s1"); }},
  };
  PlatformMemberRecord member;
  member.organisation_id = "o1";
  member.binding_id = "b1";
  member.platform_user_id = "U1";
  ASSERT_TRUE(mirror().put_chat_channel_member(member));
  RawConnection raw(*store_);
  for (const auto& c : cases) {
    raw.execute(c.damage);
    EXPECT_TRUE(c.read_fails(*this)) << c.name;
  }
}

TEST_F(ChatMirrorSqliteTest, AcquiringALeaseAgainKeepsItsExpiryAndAnEndlessOneSaturates) {
  ASSERT_EQ(mirror().acquire_placeholder_lease("o1", "c1", "A", Duration{30, 0}), true);
  const std::int64_t first = integer("SELECT expires_ns FROM chat_placeholder_leases");
  EXPECT_EQ(first, clock_->now().unix_nanos() + 30'000'000'000);
  clock_->advance_nanos(20'000'000'000);
  ASSERT_EQ(mirror().acquire_placeholder_lease("o1", "c1", "A", Duration{30, 0}), true);
  EXPECT_EQ(integer("SELECT expires_ns FROM chat_placeholder_leases"), first);

  ASSERT_EQ(mirror().acquire_placeholder_lease("o1", "c2", "A",
                                               Duration{std::numeric_limits<std::uint64_t>::max(), 0}),
            true);
  EXPECT_EQ(integer("SELECT expires_ns FROM chat_placeholder_leases WHERE conversation_id = 'c2'"),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace rux::store::sqlite
