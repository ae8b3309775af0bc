// The in-memory store's frame and wiring: one state seen through every handle, a
// write's events committed with it and only with it, in order, and the lock still
// usable after an operation fails half-way.
#include "core/store/memory/memory_store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/store/memory/effect_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/testing/store_cases.hpp"
#include "core/store/user_store.hpp"

namespace rux::store::memory {
namespace {

OutboxEvent event(std::string id, std::optional<PendingEmail> email = std::nullopt) {
  OutboxEvent e;
  e.id = std::move(id);
  e.shard = 3;
  e.organisation_id = "o1";
  e.created_at = Timestamp{1'700'000'000, 0};
  e.email = std::move(email);
  return e;
}

OrganisationRecord organisation(std::string id, std::string slug) {
  OrganisationRecord o;
  o.id = std::move(id);
  o.slug = std::move(slug);
  return o;
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  // Every unpublished event of shard 3, in id order.
  std::string outbox_ids() {
    auto page = stores_.outbox->list_unpublished_outbox(3, kLatestInstant, std::nullopt, 100);
    EXPECT_TRUE(page);
    std::string out;
    for (const OutboxEvent& e : page->items) out += e.id + " ";
    return out;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Stores stores_ = Stores::in_memory(clock_, clock_);
};

TEST_F(MemoryStoreTest, EveryFieldItServesSharesOneState) {
  // The fields built so far; the others wait for their stores.
  EXPECT_TRUE(stores_.organisations && stores_.users && stores_.sessions && stores_.login_attempts &&
              stores_.health && stores_.outbox && stores_.processed_events && stores_.leases &&
              stores_.login_flows && stores_.pending_emails && stores_.cursors && stores_.vault &&
              stores_.ai_settings && stores_.app_approvals && stores_.people_extra && stores_.presence);
  // A write through one interface is read at once through another.
  ASSERT_TRUE(stores_.organisations->create_organisation(organisation("o1", "acme"),
                                                         std::vector{event("e1", PendingEmail{"m1", "s1"})}));
  EXPECT_EQ(*stores_.pending_emails->get_pending_email("m1"), "s1");
  EXPECT_EQ(outbox_ids(), "e1 ");

  // The desktop set takes only the fields it keeps in memory.
  Stores desktop;
  serve_desktop_fields_from_memory(desktop, std::make_shared<MemoryStore>(clock_, clock_));
  EXPECT_TRUE(desktop.vault && desktop.presence && desktop.app_approvals && desktop.ai_settings &&
              desktop.people_extra);
  EXPECT_FALSE(desktop.organisations || desktop.users || desktop.sessions || desktop.outbox || desktop.leases ||
               desktop.pending_emails);
}

TEST_F(MemoryStoreTest, TwoEmailsOfOneIdInOneWriteLeaveTheSecondTextAndBothEventsInOrder) {
  const std::vector<OutboxEvent> events = {event("e2", PendingEmail{"m", "first"}),
                                           event("e1", PendingEmail{"m", "second"})};
  ASSERT_TRUE(stores_.organisations->create_organisation(organisation("o1", "acme"), events));
  EXPECT_EQ(*stores_.pending_emails->get_pending_email("m"), "second");

  // The outbox keeps append order underneath the id-ordered listing.
  auto store = std::make_shared<MemoryStore>(clock_, clock_);
  Stores direct;
  serve_all_from_memory(direct, store);
  ASSERT_TRUE(direct.organisations->create_organisation(organisation("o1", "acme"), events));
  store->run([](MemoryState& state) {
    const auto& outbox = state.tables<EffectTables>().outbox;
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[0].event.id, "e2");
    EXPECT_EQ(outbox[1].event.id, "e1");
    EXPECT_FALSE(outbox[0].published || outbox[1].published);
  });
}

TEST_F(MemoryStoreTest, ARefusedWriteCommitsNothing) {
  ASSERT_TRUE(stores_.organisations->create_organisation(organisation("o1", "acme"), {}));
  auto refused = stores_.organisations->create_organisation(organisation("o2", "acme"),
                                                            std::vector{event("e1", PendingEmail{"m1", "s1"})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().conflict_name(), "organisation slug");
  EXPECT_EQ(outbox_ids(), "");
  EXPECT_EQ(*stores_.pending_emails->get_pending_email("m1"), std::nullopt);
  EXPECT_EQ(*stores_.organisations->get_organisation("o2"), std::nullopt);

  // A compare that fails (false) commits nothing either.
  LoginConfigRecord stale;
  stale.mfa_required = true;
  auto swapped = stores_.organisations->update_login_config("o1", stale, LoginConfigRecord{}, Timestamp{},
                                                            std::vector{event("e2")});
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(*swapped);
  EXPECT_EQ(outbox_ids(), "");
}

TEST_F(MemoryStoreTest, AnOperationThatFailsHalfWayLeavesTheStoreUsable) {
  auto store = std::make_shared<MemoryStore>(clock_, clock_);
  Stores direct;
  serve_all_from_memory(direct, store);
  EXPECT_THROW(store->run([](MemoryState& state) {
    state.tables<EffectTables>().pending_emails.put({"half"}, "written before the failure");
    throw std::runtime_error("bug");
  }),
               std::runtime_error);
  EXPECT_EQ(*direct.pending_emails->get_pending_email("half"), "written before the failure");
}

TEST(DurationTest, ExpiriesSaturateAtTheLatestInstant) {
  const Timestamp t{1'700'000'000, 900'000'000};
  struct Case {
    Duration ttl;
    Timestamp expiry;
  };
  const Case cases[] = {
      {Duration{}, t},
      {Duration{30, 0}, Timestamp{1'700'000'030, 900'000'000}},
      {Duration{0, 200'000'000}, Timestamp{1'700'000'001, 100'000'000}},
      {std::chrono::milliseconds(-5), t},  // a negative span counts as none
      {Duration{std::uint64_t{1} << 63, 0}, kLatestInstant},
      {Duration{std::numeric_limits<std::int64_t>::max() - 1'700'000'000, 0},
       Timestamp{std::numeric_limits<std::int64_t>::max(), 900'000'000}},
      {Duration{std::numeric_limits<std::int64_t>::max() - 1'700'000'000, 100'000'000}, kLatestInstant},
      {Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999}, kLatestInstant},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expiry_after(t, c.ttl), c.expiry) << c.ttl.seconds << "s " << c.ttl.nanos << "ns";
  }
}

}  // namespace
}  // namespace rux::store::memory
