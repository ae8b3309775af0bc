#include "core/jobs/job_handler.hpp"

#include "core/jobs/job_kinds.hpp"

namespace rux::jobs {

namespace {

constexpr std::chrono::seconds kBackoffBase{2};
constexpr std::chrono::seconds kBackoffMax{300};
constexpr std::chrono::seconds kUnknownTimeout{900};
constexpr std::int32_t kUnknownAttempts = 5;

template <class Payload>
std::shared_ptr<JobHandler> handler(JobPolicy policy, typename PayloadJobHandler<Payload>::Body body,
                                    typename PayloadJobHandler<Payload>::Finish finish = {}) {
  return std::make_shared<PayloadJobHandler<Payload>>(policy, std::move(body), std::move(finish));
}

}  // namespace

JobPolicy default_job_policy() { return JobPolicy{kUnknownTimeout, kBackoffBase, kBackoffMax, 4, kUnknownAttempts}; }

JobPolicy kinds_table_policy(std::string_view job_type, std::uint32_t concurrency) {
  const std::optional<KindLimits> limits = job_kind_limits(job_type);
  return JobPolicy{limits ? std::chrono::nanoseconds(limits->timeout) : std::chrono::nanoseconds(kUnknownTimeout),
                   kBackoffBase, kBackoffMax, concurrency, limits ? limits->max_attempts : kUnknownAttempts};
}

std::expected<void, std::string> JobRegistry::register_handler(std::string job_type,
                                                               std::shared_ptr<JobHandler> handler) {
  if (!job_type_is_valid(job_type)) return std::unexpected("invalid job type " + job_type);
  handlers_.insert_or_assign(std::move(job_type), std::move(handler));
  return {};
}

void JobRegistry::set_concurrency_override(std::string job_type, std::uint32_t concurrency) {
  concurrency_overrides_.insert_or_assign(std::move(job_type), concurrency);
}

std::shared_ptr<JobHandler> JobRegistry::find(std::string_view job_type) const {
  auto it = handlers_.find(job_type);
  return it == handlers_.end() ? nullptr : it->second;
}

JobPolicy JobRegistry::policy_for(std::string_view job_type) const {
  const std::shared_ptr<JobHandler> handler = find(job_type);
  if (!handler) return default_job_policy();
  JobPolicy policy = handler->policy();
  if (auto it = concurrency_overrides_.find(job_type); it != concurrency_overrides_.end())
    policy.concurrency = it->second;
  return policy;
}

std::vector<std::string> JobRegistry::job_types() const {
  std::vector<std::string> types;
  for (const auto& [type, handler] : handlers_) types.push_back(type);
  return types;
}

std::expected<JobRegistry, std::string> desktop_job_registry(DesktopJobBodies bodies) {
  JobRegistry registry;
  std::expected<void, std::string> added =
      registry.register_handler("file.purge", handler<PurgePayload>(kinds_table_policy("file.purge", 2),
                                                                      std::move(bodies.file_purge)));
  if (added)
    added = registry.register_handler("gdpr.export", handler<ExportPayload>(kinds_table_policy("gdpr.export", 2),
                                                                              std::move(bodies.gdpr_export)));
  if (added)
    added = registry.register_handler(
        "agent.turn", handler<AgentTurnPayload>(kinds_table_policy("agent.turn", 16), std::move(bodies.agent_turn),
                                                std::move(bodies.agent_turn_finished)));
  if (added)
    added = registry.register_handler(
        "conversation.queue_advance",
        handler<QueueAdvancePayload>(kinds_table_policy("conversation.queue_advance", 4),
                                     std::move(bodies.queue_advance)));
  // Extraction keeps a fixed policy of its own: its records carry the kinds table's
  // shorter limits (120 s, 3 attempts), which the worker applies per job.
  if (added && bodies.search_extract)
    added = registry.register_handler(
        "search.extract", handler<SearchExtract>(JobPolicy{std::chrono::seconds(900), kBackoffBase, kBackoffMax, 4, 5},
                                                 std::move(*bodies.search_extract)));
  if (!added) return std::unexpected(std::move(added.error()));
  return registry;
}

}  // namespace rux::jobs
