#include "core/jobs/job_handler.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace rux::jobs {
namespace {

using std::chrono::seconds;

DesktopJobBodies bodies(int* calls = nullptr) {
  DesktopJobBodies b;
  b.file_purge = [](JobContext&, const PurgePayload&) { return RunOutcome::succeeded(); };
  b.gdpr_export = [](JobContext&, const ExportPayload&) { return RunOutcome::succeeded(); };
  b.agent_turn = [](JobContext&, const AgentTurnPayload&) { return RunOutcome::succeeded(); };
  b.queue_advance = [calls](JobContext&, const QueueAdvancePayload&) {
    if (calls) ++*calls;
    return RunOutcome::succeeded();
  };
  return b;
}

TEST(JobRegistry, TheDesktopRegistryAndItsPolicies) {
  auto without_index = desktop_job_registry(bodies());
  ASSERT_TRUE(without_index);
  EXPECT_EQ(without_index->job_types(),
            (std::vector<std::string>{"agent.turn", "conversation.queue_advance", "file.purge", "gdpr.export"}));

  DesktopJobBodies with_search = bodies();
  with_search.search_extract = [](JobContext&, const SearchExtract&) { return RunOutcome::succeeded(); };
  auto registry = desktop_job_registry(std::move(with_search));
  ASSERT_TRUE(registry);
  struct Case {
    const char* type;
    JobPolicy policy;
  };
  const Case cases[] = {
      {"agent.turn", {seconds(3600), seconds(2), seconds(300), 16, 1}},
      {"conversation.queue_advance", {seconds(120), seconds(2), seconds(300), 4, 8}},
      {"gdpr.export", {seconds(1800), seconds(2), seconds(300), 2, 3}},
      {"file.purge", {seconds(1800), seconds(2), seconds(300), 2, 5}},
      {"search.extract", {seconds(900), seconds(2), seconds(300), 4, 5}},  // its own, not the table's 120 s / 3
      {"not.registered", {seconds(900), seconds(2), seconds(300), 4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(registry->policy_for(c.type), c.policy) << c.type;

  registry->set_concurrency_override("agent.turn", 3);
  EXPECT_EQ(registry->policy_for("agent.turn").concurrency, 3u);
  EXPECT_EQ(kinds_table_policy("not.in.table", 7), (JobPolicy{seconds(900), seconds(2), seconds(300), 7, 5}));
}

TEST(JobRegistry, RegisteringRefusesBadTypesAndReplacesEarlierHandlers) {
  JobRegistry registry;
  auto first = std::make_shared<PayloadJobHandler<ExportPayload>>(
      JobPolicy{}, [](JobContext&, const ExportPayload&) { return RunOutcome::succeeded(); });
  auto second = std::make_shared<PayloadJobHandler<ExportPayload>>(
      JobPolicy{}, [](JobContext&, const ExportPayload&) { return RunOutcome::succeeded(); });
  EXPECT_EQ(registry.register_handler("Bad Type", first).error(), "invalid job type Bad Type");
  ASSERT_TRUE(registry.register_handler("gdpr.export", first));
  ASSERT_TRUE(registry.register_handler("gdpr.export", second));
  EXPECT_EQ(registry.find("gdpr.export"), second);
  EXPECT_EQ(registry.job_types(), std::vector<std::string>{"gdpr.export"});
  EXPECT_EQ(registry.find("Bad Type"), nullptr);
}

TEST(PayloadJobHandler, AnUndecodablePayloadFailsWithoutRunningTheBody) {
  int calls = 0;
  auto registry = desktop_job_registry(bodies(&calls));
  std::shared_ptr<JobHandler> handler = registry->find("conversation.queue_advance");
  JobContext context;
  const RunOutcome bad = handler->run(context, boost::json::parse(R"({"organisation_id":"o","conversation_id":"c"})"));
  EXPECT_EQ(bad.kind, RunOutcome::Kind::Failed);
  EXPECT_EQ(bad.failure, (JobFailure{"invalid_payload", "missing field `run_id`"}));
  EXPECT_EQ(calls, 0);
  const RunOutcome good =
      handler->run(context, boost::json::parse(R"({"organisation_id":"o","conversation_id":"c","run_id":"r"})"));
  EXPECT_EQ(good.kind, RunOutcome::Kind::Succeeded);
  EXPECT_EQ(calls, 1);
  // Only the turn has a finish hook; the default one does nothing.
  EXPECT_FALSE(handler->has_finish_hook());
}

}  // namespace
}  // namespace rux::jobs
