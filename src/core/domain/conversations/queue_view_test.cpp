// check_queue_owner in the hosted setup, with the release gate closed and open.
#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/queue_view.hpp"

namespace rux {
namespace {

TEST(QueueOwner, OnlyTheAuthorChangesAWaitingMessageWhilePeopleAreOn) {
  testing::ConversationSetup s;
  QueuedMessageRecord waiting;
  waiting.id = "q1";
  waiting.organisation_id = "o1";
  waiting.conversation_id = "c1";
  waiting.author_id = "ana";

  const auto outcome = [&](const char* who) {
    auto r = check_queue_owner(s.state, s.person(who), waiting);
    return r ? std::string("ok") : std::to_string(r.error().status) + " " + r.error().code + ": " + r.error().message;
  };
  EXPECT_EQ(outcome("ana"), "ok");
  EXPECT_EQ(outcome("bob"), "ok");  // one person's conversation: whoever may write
  s.open_gate();
  EXPECT_EQ(outcome("ana"), "ok");
  EXPECT_EQ(outcome("bob"), "403 not_your_queued_message: only the person who queued a message edits or removes it");
}

}  // namespace
}  // namespace rux
