#include "core/store/sqlite/record_text.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {
namespace {

TEST(UnixNanos, MapsAndSaturates) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Timestamp t;
    std::int64_t nanos;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{-1, 500'000'000}, -500'000'000},  // 1969-12-31T23:59:59.5Z
      {{1'700'000'000, 7}, 1'700'000'000'000'000'007},
      {{9'223'372'036, 854'775'807}, kMax},   // 2262-04-11T23:47:16.854775807Z
      {{9'223'372'036, 854'775'808}, kMax},   // one nanosecond later
      {{32'503'680'000, 0}, kMax},            // the year 3000
      {{-9'223'372'037, 145'224'192}, kMin},  // 1677-09-21T00:12:43.145224192Z
      {{-9'223'372'037, 145'224'191}, kMin},  // one nanosecond earlier
      {{-9'223'372'037, 145'224'193}, kMin + 1},
      {{-40'000'000'000, 0}, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unix_nanos(c.t), c.nanos) << c.t.seconds << "s " << c.t.nanos << "ns";
  }
  EXPECT_EQ(expiry_nanos({1'700'000'000, 0}, std::chrono::seconds(60)), 1'700'000'060'000'000'000);
  EXPECT_EQ(expiry_nanos({1'700'000'000, 0}, std::chrono::nanoseconds::max()), kMax);
}

TEST(OutboxEventJson, KeysInOrderAndEmailNullOrObject) {
  OutboxEvent event;
  event.id = "0190a1b2-0000-7000-8000-000000000001";
  event.shard = 7;
  event.subject = "rux.events.v1.email.requested";
  event.organisation_id = "org \"1\"";
  event.payload = {0, 10, 255};
  event.created_at = Timestamp{1'700'000'000, 120'000'000};

  std::string without_email;
  append_outbox_event_json(without_email, event);
  EXPECT_EQ(without_email,
            R"({"id":"0190a1b2-0000-7000-8000-000000000001","shard":7,"subject":"rux.events.v1.email.requested",)"
            R"("organisation_id":"org \"1\"","payload":[0,10,255],"created_at":"2023-11-14T22:13:20.120Z",)"
            R"("email":null})");

  event.email = PendingEmail{"mail-1", "c2VhbGVk"};
  event.payload.clear();
  std::string with_email;
  append_outbox_event_json(with_email, event);
  EXPECT_NE(with_email.find(R"("payload":[],)"), std::string::npos) << with_email;
  EXPECT_TRUE(with_email.ends_with(R"("email":{"id":"mail-1","sealed":"c2VhbGVk"}})")) << with_email;
}

TEST(LoginAttemptsJson, RoundTripsAndTreatsOtherShapesAsNone) {
  const std::vector<Timestamp> attempts = {{1'700'000'000, 0}, {1'700'000'010, 5}};
  const std::string body = login_attempts_json(attempts);
  EXPECT_EQ(body, R"(["2023-11-14T22:13:20Z","2023-11-14T22:13:30.000000005Z"])");
  EXPECT_EQ(read_login_attempts_json(body), attempts);

  for (const char* other : {"3", "{}", "[1]", R"(["yesterday"])", "null"}) {
    auto read = read_login_attempts_json(other);
    ASSERT_TRUE(read.has_value()) << other;
    EXPECT_TRUE(read->empty()) << other;
  }
  EXPECT_FALSE(read_login_attempts_json("[\"2023-11-14T22:13:20Z\"").has_value());
}

TEST(EntryPlacement, ReadsParentAndNameOnly) {
  auto placement = read_entry_placement(R"({"id":"f1","parent_id":"root","name":"Notes.md","revision":3})");
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->parent_id, "root");
  EXPECT_EQ(placement->name, "Notes.md");
  for (const char* body : {"", "not json", "[]", R"({"parent_id":"root"})", R"({"parent_id":null,"name":"a"})"}) {
    EXPECT_FALSE(read_entry_placement(body)) << body;
  }
}

}  // namespace
}  // namespace rux::store::sqlite
