// createConversation through the router in the hosted setup with conversations with
// people on: o1's space w1 holds ana and bob, and cy is only in w2. The answer carries
// the caller's fields; channel threads are refused, as channels are not served yet.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "base/timer_queue.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/identity/session_tokens.hpp"

namespace rux::http {
namespace {

class HostedConversationRoutes : public ::testing::Test {
 protected:
  HostedConversationRoutes() {
    s_.state.timers = timers_;
    s_.open_gate();
    for (const char* who : {"ana", "cy"}) {
      MintedSession minted = mint_local_owner_session(s_.random, s_.clock->now(), who, "o1");
      minted.record.auth_method = "password";
      minted.record.refresh_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "refresh");
      minted.record.id_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "id");
      EXPECT_TRUE(s_.state.stores.sessions->create_session(minted.record));
      tokens_[who] = minted.token;
    }
  }
  ~HostedConversationRoutes() override { timers_->stop(); }

  testing::Called create(const char* who, const char* space, std::string body) {
    return testing::call_route(testing::borrowed(s_.state), "POST",
                               std::string("/v1/organisations/o1/spaces/") + space + "/conversations", std::move(body),
                               {{"authorization", "Bearer " + tokens_.at(who)}});
  }

  rux::testing::ConversationSetup s_;
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::map<std::string, std::string> tokens_;
};

TEST_F(HostedConversationRoutes, AnswersTheConversationAsTheCallerSeesIt) {
  const testing::Called r = create("ana", "w1", R"({"participants":["user:bob"],"title":"Plan"})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string id(r.json().at("id").as_string());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(r.body,
            R"({"answer_mode":"mentions","can_post":true,"created_at":"2027-01-15T08:00:00Z",)"
            R"("created_by":{"id":"ana","type":"user"},"id":")" + id + R"(","kind":"direct","mentioned":false,"participant_keys":["user:bob"],)"
            R"("peer_key":"user:bob","pinned":false,"space_id":"w1","status":"open","title":"Plan","unread_count":0,)"
            R"("updated_at":"2027-01-15T08:00:00Z","visibility":"private","workspace_id":"w1"})");

  struct Case {
    const char* who;
    const char* space;
    const char* body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"cy", "w1", "", 404, "not_found: space not found"},
      {"ana", "w1", R"({"channel_id":"ch1"})", 422, "validation_failed: channels aren't available in this organisation yet"},
      {"ana", "w1", R"({"participants":["user:cy"]})", 422, "not_a_workspace_member: user:cy is not a member of this space"},
  };
  for (const Case& c : cases) {
    const testing::Called refused = create(c.who, c.space, c.body);
    EXPECT_EQ(refused.status, c.status) << c.body;
    EXPECT_EQ(refused.error(), c.error) << c.body;
  }
}

}  // namespace
}  // namespace rux::http
