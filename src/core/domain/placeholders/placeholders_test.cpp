#include "core/domain/placeholders/placeholders.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/chat_store.hpp"
#include "core/vault/sealer.hpp"
#include "records/chat_records.hpp"

namespace rux::placeholders {
namespace {

using store::ConversationMessageRef;

Principal owner_of(const rux::testing::HostedSetup& setup) {
  auto principal = load_user_principal(setup.state, std::nullopt, "o1", "u1");
  EXPECT_TRUE(principal);
  return *principal;
}

struct PlaceholderTest : ::testing::Test {
  rux::testing::HostedSetup s;
  store::ChatMirrorStore& mirror() { return *s.state.stores.chat_mirror; }

  PlaceholderRecord record(const char* id) {
    return PlaceholderRecord{.id = id,
                             .organisation_id = "o1",
                             .platform = ChatPlatform::Slack,
                             .platform_workspace_id = "T1",
                             .platform_user_id = "U1",
                             .display_name = "Sam",
                             .created_at = s.clock->now()};
  }
  void index(const char* placeholder, const char* conversation, const char* message) {
    ASSERT_TRUE(mirror().index_placeholder_message("o1", placeholder, ConversationMessageRef{conversation, message}));
  }
  std::chrono::nanoseconds waited() {
    std::chrono::nanoseconds total{0};
    for (auto w : s.sleeper->waits()) total += w;
    return total;
  }
};

TEST_F(PlaceholderTest, ASecondChangeWaitsTenSecondsThenIsBusyWhileOtherConversationsGoOn) {
  ASSERT_TRUE(mirror().acquire_placeholder_lease("o1", "c1", "other", kPlaceholderLeaseTtl).value());
  bool ran = false;
  auto busy = with_placeholder_lease(s.state, "o1", "c1", [&](std::stop_token) -> Result<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 503);
  EXPECT_EQ(busy.error().code, "placeholder_busy");
  EXPECT_EQ(busy.error().message,
            "another change to this conversation's placeholder messages is under way; try again shortly");
  EXPECT_FALSE(ran);
  EXPECT_GE(waited(), std::chrono::milliseconds(9900));
  EXPECT_LE(waited(), std::chrono::milliseconds(10100));

  const auto before = waited();
  EXPECT_TRUE(with_placeholder_lease(s.state, "o1", "c2", [&](std::stop_token) -> Result<void> {
    ran = true;
    return {};
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(waited(), before);
  // Released afterwards: another holder takes it at once.
  EXPECT_TRUE(mirror().acquire_placeholder_lease("o1", "c2", "third", kPlaceholderLeaseTtl).value());
}

TEST_F(PlaceholderTest, AHolderThatStoppedRenewingIsTakenOverThirtySecondsLater) {
  ASSERT_TRUE(mirror().acquire_placeholder_lease("o1", "c1", "crashed", kPlaceholderLeaseTtl).value());
  s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::seconds(29)).count());
  EXPECT_FALSE(with_placeholder_lease(s.state, "o1", "c1", [](std::stop_token) -> Result<void> { return {}; }));
  s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::seconds(1)).count());
  EXPECT_TRUE(with_placeholder_lease(s.state, "o1", "c1", [](std::stop_token) -> Result<void> { return {}; }));
}

TEST_F(PlaceholderTest, TheWorkStopsWhenTheLeaseIsLostAndItsErrorsPassThrough) {
  auto lost = with_placeholder_lease(s.state, "o1", "c1", [&](std::stop_token stop) -> Result<void> {
    // The row lapses in the store before the first renewal comes.
    s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::seconds(31)).count());
    s.sleeper->advance(std::chrono::seconds(10));
    std::mutex mu;
    std::condition_variable cv;
    std::stop_callback woken(stop, [&] { cv.notify_all(); });
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return stop.stop_requested(); });
    EXPECT_TRUE(stop.stop_requested());
    return {};
  });
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().code, "placeholder_busy");
  EXPECT_EQ(lost.error().message,
            "this change to the conversation's placeholder messages lost its turn and stopped; try again shortly");

  auto failed = with_placeholder_lease(s.state, "o1", "c1", [](std::stop_token) -> Result<void> {
    return std::unexpected(AppError::make(409, "conflict", "no"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "conflict");
  EXPECT_TRUE(mirror().acquire_placeholder_lease("o1", "c1", "next", kPlaceholderLeaseTtl).value());
}

TEST_F(PlaceholderTest, DroppingAConversationsMessagesDeletesAPlaceholderLeftWithout) {
  ASSERT_TRUE(mirror().put_placeholder(record("p-only"), {}));
  ASSERT_TRUE(mirror().put_placeholder(record("p-two"), {}));
  index("p-only", "c1", "m1");
  index("p-two", "c1", "m2");
  index("p-two", "c9", "m3");
  const std::stop_token none;
  ASSERT_TRUE(drop_conversation_placeholder_messages(s.state, "o1", "c1", "p-only", {"m1"}, none));
  ASSERT_TRUE(drop_conversation_placeholder_messages(s.state, "o1", "c1", "p-two", {"m2"}, none));
  EXPECT_FALSE(mirror().get_placeholder("o1", "p-only").value());
  EXPECT_TRUE(mirror().get_placeholder("o1", "p-two").value());
  EXPECT_EQ(mirror().list_placeholder_messages("o1", "p-two").value(),
            (std::vector<ConversationMessageRef>{{"c9", "m3"}}));
}

TEST_F(PlaceholderTest, LookupForADataSubjectRequest) {
  // In the Local organisation there are no chat platforms.
  {
    rux::testing::HostedSetup local;
    local.settings().auth_mode = AuthMode::Local;
    auto refused = find_chat_placeholder(local.state, owner_of(local), "o1", ChatPlatform::Slack, "U1",
                                         std::string_view("T1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 422);
    EXPECT_EQ(refused.error().code, "unsupported");
    EXPECT_EQ(refused.error().message, "Slack and Teams are not available in the Local organisation");
  }
  const Principal owner = owner_of(s);
  const std::string id = vault::placeholder_id(*s.state.sealer, "o1", ChatPlatform::Slack, "T1", "U1");
  auto find = [&](std::optional<std::string_view> workspace, const char* user = "U1") {
    return find_chat_placeholder(s.state, owner, "o1", ChatPlatform::Slack, user, workspace);
  };
  auto missing = find("T1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "placeholder not found");
  // No workspace given and no installation.
  EXPECT_EQ(find(std::nullopt).error().code, "not_found");

  // Known by its messages only: a record made on the spot.
  index(id.c_str(), "c1", "m1");
  auto made = find("T1");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->placeholder.id, id);
  EXPECT_EQ(made->placeholder.display_name, "");
  EXPECT_EQ(made->messages, (std::vector<ConversationMessageRef>{{"c1", "m1"}}));
  // The current installation gives the workspace; the same user elsewhere is another placeholder.
  ASSERT_TRUE(s.state.stores.chat->put_installation(
      ChatInstallationRecord{"i1", "o1", ChatPlatform::Slack, "T1", std::nullopt, s.clock->now()}, {}));
  EXPECT_TRUE(find(std::nullopt));
  EXPECT_FALSE(find("T2"));

  // Known only by its erasure entry.
  const std::string erased = vault::placeholder_id(*s.state.sealer, "o1", ChatPlatform::Slack, "T1", "U2");
  ASSERT_TRUE(mirror().start_placeholder_erasure("o1", erased, store::PlaceholderErasure{"ps", 0}));
  EXPECT_TRUE(find("T1", "U2"));

  PlaceholderRecord stored = record(id.c_str());
  ASSERT_TRUE(mirror().put_placeholder(stored, {}));
  EXPECT_EQ(find("T1")->placeholder.display_name, "Sam");
}

}  // namespace
}  // namespace rux::placeholders
