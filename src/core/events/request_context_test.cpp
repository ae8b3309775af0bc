// Request actor and flow-run scopes: nesting, the keep-the-outer rule, and that a scope
// belongs to the thread that opened it.
#include "core/events/request_context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace rux {
namespace {

TEST(RequestContextTest, ScopesNestAndEndInReverse) {
  EXPECT_EQ(current_request_actor(), nullptr);
  {
    RequestActorScope outer(RequestActor{"org", "u1", "k1", "a1", {}});
    const RequestActor outer_value{"org", "u1", "k1", "a1", {}};
    EXPECT_EQ(*current_request_actor(), outer_value);
    {
      // Same organisation and user, no app instance: the outer value stays in force.
      RequestActorScope same(RequestActor{"org", "u1", "k2", {}, {}});
      EXPECT_EQ(*current_request_actor(), outer_value);
    }
    {
      // Naming an app instance replaces it.
      RequestActorScope app(RequestActor{"org", "u1", {}, "a2", {}});
      EXPECT_EQ(current_request_actor()->app_instance_id, "a2");
    }
    {
      RequestActorScope other_user(RequestActor{"org", "u2", {}, {}, {}});
      EXPECT_EQ(current_request_actor()->actor_user_id, "u2");
      EXPECT_EQ(current_request_actor()->app_instance_id, std::nullopt);
    }
    {
      RequestActorScope other_org(RequestActor{"org-2", "u1", {}, {}, {}});
      EXPECT_EQ(current_request_actor()->organisation_id, "org-2");
    }
    EXPECT_EQ(*current_request_actor(), outer_value);
  }
  EXPECT_EQ(current_request_actor(), nullptr);
}

TEST(RequestContextTest, CurrentContextIsKeptOnlyForItsOrganisationAndWithoutAnAppInstance) {
  EXPECT_EQ(current_request_context("org-a", false), std::nullopt);
  const RequestActor installed{"org-a", "u1", "k1", std::nullopt, "s1"};
  RequestActorScope scope(installed);
  EXPECT_EQ(current_request_context("org-b", false), std::nullopt);
  EXPECT_EQ(current_request_context("org-a ", false), std::nullopt);  // byte for byte
  EXPECT_EQ(current_request_context("org-a", true), std::nullopt);
  auto copy = current_request_context("org-a", false);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, installed);
  copy->api_key_id = "changed";
  EXPECT_EQ(*current_request_actor(), installed);
}

TEST(RequestContextTest, ScopesBelongToTheirThread) {
  RequestActorScope scope(RequestActor{"org", "u1", {}, {}, {}});
  WorkflowRunScope run("run-1");
  const RequestActor sentinel;
  const std::string sentinel_run;
  const RequestActor* seen_actor = &sentinel;
  const std::string* seen_run = &sentinel_run;
  std::thread([&] {
    seen_actor = current_request_actor();
    seen_run = current_workflow_run();
  }).join();
  EXPECT_EQ(seen_actor, nullptr);
  EXPECT_EQ(seen_run, nullptr);
  EXPECT_EQ(*current_workflow_run(), "run-1");
}

TEST(RequestContextTest, WorkflowRunScopesNest) {
  EXPECT_EQ(current_workflow_run(), nullptr);
  {
    WorkflowRunScope outer("r1");
    {
      WorkflowRunScope inner("r2");
      EXPECT_EQ(*current_workflow_run(), "r2");
    }
    EXPECT_EQ(*current_workflow_run(), "r1");
  }
  EXPECT_EQ(current_workflow_run(), nullptr);
}

}  // namespace
}  // namespace rux
