// Job handlers and the registry that binds job types to them.
//
// A handler reports its JobPolicy (time limit, retry delays, concurrency, attempts),
// runs one attempt, and hears about the job's end. Every handler of the system is a
// PayloadJobHandler: an adapter that decodes the job's JSON payload into the typed
// payload its body takes (an undecodable payload fails the attempt with
// `invalid_payload` and the decoder's text, without calling the body), then runs the
// body. The registry is built once at start-up and read-only while workers run.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/jobs/job_context.hpp"
#include "core/jobs/job_payloads.hpp"

namespace rux::jobs {

struct JobPolicy {
  std::chrono::nanoseconds timeout{};
  std::chrono::nanoseconds backoff_base{};
  std::chrono::nanoseconds backoff_max{};
  std::uint32_t concurrency = 0;  // attempts of the type one worker runs at once; 0 counts as 1
  std::int32_t max_attempts = 0;
  friend bool operator==(const JobPolicy&, const JobPolicy&) = default;
};

// The policy of a type nobody registered: 900 s, 2 s, 300 s, 4 at once, 5 attempts.
[[nodiscard]] JobPolicy default_job_policy();
// A handler's policy from the kinds table under its type (900 s and 5 attempts when the
// type is not there), with the retry delays every handler uses and its own concurrency.
[[nodiscard]] JobPolicy kinds_table_policy(std::string_view job_type, std::uint32_t concurrency);

class JobHandler {
 public:
  virtual ~JobHandler() = default;
  [[nodiscard]] virtual JobPolicy policy() const = 0;
  // Blocking, on the attempt's own thread; called by many attempts at once.
  [[nodiscard]] virtual RunOutcome run(JobContext& context, const boost::json::value& payload) = 0;
  // Blocking, after a final status of the job was stored. The worker waits for it at
  // most 2 s and then leaves it running on its own thread.
  virtual void on_finished(const std::shared_ptr<AppState>& app, const JobRecord& job) {
    (void)app;
    (void)job;
  }
  // False when on_finished does nothing, so the worker need not run it.
  [[nodiscard]] virtual bool has_finish_hook() const { return false; }
};

template <class Payload>
class PayloadJobHandler final : public JobHandler {
 public:
  using Body = std::function<RunOutcome(JobContext&, const Payload&)>;
  using Finish = std::function<void(const std::shared_ptr<AppState>&, const JobRecord&)>;

  PayloadJobHandler(JobPolicy policy, Body body, Finish finish = {})
      : policy_(policy), body_(std::move(body)), finish_(std::move(finish)) {}

  JobPolicy policy() const override { return policy_; }
  RunOutcome run(JobContext& context, const boost::json::value& payload) override {
    std::expected<Payload, std::string> decoded = decode_payload<Payload>(payload);
    if (!decoded) return RunOutcome::failed(JobFailure{"invalid_payload", std::move(decoded.error())});
    return body_(context, *decoded);
  }
  void on_finished(const std::shared_ptr<AppState>& app, const JobRecord& job) override {
    if (finish_) finish_(app, job);
  }
  bool has_finish_hook() const override { return static_cast<bool>(finish_); }

 private:
  JobPolicy policy_;
  Body body_;
  Finish finish_;
};

class JobRegistry {
 public:
  // Adds or replaces the type's handler; a type that breaks the job type rule is
  // refused with "invalid job type <type>", which stops start-up.
  [[nodiscard]] std::expected<void, std::string> register_handler(std::string job_type,
                                                                  std::shared_ptr<JobHandler> handler);
  // Replaces the policy's concurrency for the type.
  void set_concurrency_override(std::string job_type, std::uint32_t concurrency);

  [[nodiscard]] std::shared_ptr<JobHandler> find(std::string_view job_type) const;
  // The handler's policy with the override applied; the default policy without a handler.
  [[nodiscard]] JobPolicy policy_for(std::string_view job_type) const;
  // The registered types in ascending byte order.
  [[nodiscard]] std::vector<std::string> job_types() const;

 private:
  std::map<std::string, std::shared_ptr<JobHandler>, std::less<>> handlers_;
  std::map<std::string, std::uint32_t, std::less<>> concurrency_overrides_;
};

// The bodies of the job types the desktop runs; each belongs to the subsystem that
// owns the work. `search_extract` is absent when no search index was opened.
struct DesktopJobBodies {
  PayloadJobHandler<PurgePayload>::Body file_purge;
  PayloadJobHandler<ExportPayload>::Body gdpr_export;
  PayloadJobHandler<AgentTurnPayload>::Body agent_turn;
  PayloadJobHandler<AgentTurnPayload>::Finish agent_turn_finished;  // records the turn's end
  PayloadJobHandler<QueueAdvancePayload>::Body queue_advance;
  std::optional<PayloadJobHandler<SearchExtract>::Body> search_extract;
};

// The desktop's registry: file.purge, gdpr.export, agent.turn,
// conversation.queue_advance and, with a search index, search.extract, each with its
// policy; no concurrency override.
[[nodiscard]] std::expected<JobRegistry, std::string> desktop_job_registry(DesktopJobBodies bodies);

}  // namespace rux::jobs
