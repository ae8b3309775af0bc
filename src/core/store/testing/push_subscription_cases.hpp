// Push device cases over every back end: a device registered again keeps its first
// creation time, the delivery counters change nothing else, and deletes answer what
// they removed.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/store/push_subscription_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class PushSubscriptionCases : public StoreCasesTest<BackEnd> {
 protected:
  PushSubscriptionStore& push() { return *this->stores().push_subscriptions; }

  PushSubscriptionRecord device(std::string id, std::string user = "u1", std::string org = "o1") const {
    PushSubscriptionRecord s;
    s.organisation_id = std::move(org);
    s.user_id = std::move(user);
    s.id = std::move(id);
    s.kind = PushKind::WebPush;
    s.endpoint = "https://push.example/" + s.id;
    s.p256dh = "key-" + s.id;
    s.auth = "secret-" + s.id;
    s.kinds = {"mention", "message"};
    s.locale = "en";
    s.user_agent = "browser";
    s.created_at = this->t_;
    s.updated_at = this->t_;
    return s;
  }
  std::vector<PushSubscriptionRecord> listed(std::string_view user = "u1", std::string_view org = "o1") {
    auto list = push().list_user_subscriptions(org, user);
    EXPECT_TRUE(list) << list.error().chain_text();
    if (!list) return {};
    std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return *list;
  }
};

TYPED_TEST_SUITE_P(PushSubscriptionCases);

TYPED_TEST_P(PushSubscriptionCases, ADeviceRegisteredAgainKeepsItsCreationTime) {
  ASSERT_TRUE(this->push().put_subscription(this->device("d1")));
  PushSubscriptionRecord again = this->device("d1");
  again.endpoint = "https://push.example/new";
  again.auth = "secret-new";
  again.kinds = {"ask"};
  again.locale = "de";
  again.created_at = this->t_.plus_seconds(100);
  again.updated_at = this->t_.plus_seconds(100);
  ASSERT_TRUE(this->push().put_subscription(again));
  PushSubscriptionRecord expected = again;
  expected.created_at = this->t_;
  EXPECT_EQ(this->listed(), std::vector<PushSubscriptionRecord>{expected});

  // A device without its optional values keeps them absent.
  PushSubscriptionRecord bare = this->device("d2");
  bare.kind = PushKind::Fcm;
  bare.p256dh.reset();
  bare.auth.reset();
  bare.user_agent.reset();
  ASSERT_TRUE(this->push().put_subscription(bare));
  EXPECT_EQ(this->listed(), (std::vector<PushSubscriptionRecord>{expected, bare}));
}

TYPED_TEST_P(PushSubscriptionCases, DeliveryCountersChangeNothingElse) {
  PushSubscriptionRecord d1 = this->device("d1");
  d1.last_success_at = this->t_.plus_seconds(5);
  ASSERT_TRUE(this->push().put_subscription(d1));

  ASSERT_TRUE(this->push().update_subscription("o1", "u1", "d1", std::nullopt, 3));
  d1.failures = 3;
  EXPECT_EQ(this->listed(), std::vector<PushSubscriptionRecord>{d1});
  ASSERT_TRUE(this->push().update_subscription("o1", "u1", "d1", this->t_.plus_seconds(9), 0));
  d1.failures = 0;
  d1.last_success_at = this->t_.plus_seconds(9);
  EXPECT_EQ(this->listed(), std::vector<PushSubscriptionRecord>{d1});

  ASSERT_TRUE(this->push().update_subscription("o1", "u1", "d9", this->t_, 1));
  EXPECT_EQ(this->listed().size(), 1u);
}

TYPED_TEST_P(PushSubscriptionCases, DeletesAnswerWhatTheyRemoved) {
  for (const auto& d : {this->device("d1"), this->device("d2"), this->device("d3", "u2"),
                        this->device("d4", "u1", "o2")})
    ASSERT_TRUE(this->push().put_subscription(d));
  EXPECT_TRUE(*this->push().delete_subscription("o1", "u1", "d1"));
  EXPECT_FALSE(*this->push().delete_subscription("o1", "u1", "d1"));
  EXPECT_FALSE(*this->push().delete_subscription("o1", "u2", "d2"));

  ASSERT_TRUE(this->push().delete_user_subscriptions("o1", "u1"));
  ASSERT_TRUE(this->push().delete_user_subscriptions("o1", "u9"));
  EXPECT_TRUE(this->listed().empty());
  EXPECT_EQ(this->listed("u2").size(), 1u);
  EXPECT_EQ(this->listed("u1", "o2").size(), 1u);
}

REGISTER_TYPED_TEST_SUITE_P(PushSubscriptionCases, ADeviceRegisteredAgainKeepsItsCreationTime,
                            DeliveryCountersChangeNothingElse, DeletesAnswerWhatTheyRemoved);

}  // namespace rux::store::testing
