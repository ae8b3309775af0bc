// The fixed answers of the Local organisation's flow, trigger and service-identity
// stores (local_refusals.hpp). No argument is read: every answer is the same whatever
// the organisation, the ids or the time, so the classes hold nothing and need no lock.
#include "core/store/sqlite/local_refusals.hpp"

#include <string>
#include <expected>

#include "core/store/service_identity_store.hpp"
#include "core/store/trigger_store.hpp"
#include "core/store/workflow_store.hpp"

namespace rux::store::sqlite {

namespace {

std::unexpected<StoreError> flows_refused() { return std::unexpected(StoreError::backend(std::string(kFlowsUnavailable))); }
std::unexpected<StoreError> identities_refused() {
  return std::unexpected(StoreError::backend(std::string(kServiceIdentitiesUnavailable)));
}

class LocalWorkflowRefusals final : public WorkflowStore {
 public:
  StoreResult<std::optional<WorkflowRecord>> get_workflow(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  StoreResult<std::vector<WorkflowRecord>> list_workflows(std::string_view) override { return {}; }
  StoreResult<bool> create_workflow(const WorkflowRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<bool> update_workflow(const WorkflowRecord&, const WorkflowRecord&,
                                    std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<void> create_activation(const ActivationRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::optional<ActivationRecord>> get_activation(std::string_view, std::string_view,
                                                              std::uint64_t) override {
    return std::nullopt;
  }
  StoreResult<std::vector<ActivationRecord>> list_activations(std::string_view, std::string_view,
                                                              std::size_t) override {
    return {};
  }
  StoreResult<bool> update_activation(const ActivationRecord&, const ActivationRecord&,
                                      std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::vector<DueActivation>> list_due_activations(std::uint32_t, Timestamp, std::size_t) override {
    return {};
  }
  StoreResult<void> remove_due_activation(const DueActivation&) override { return {}; }
  StoreResult<bool> enter_gate(std::string_view, std::string_view, std::string_view, std::string_view) override {
    return flows_refused();
  }
  StoreResult<void> leave_gate(std::string_view, std::string_view, std::string_view, std::string_view) override {
    return {};
  }
  StoreResult<std::optional<GateState>> get_gate(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  // Nobody can be inside a gate here, so closing one always succeeds.
  StoreResult<bool> close_gate(std::string_view, std::string_view, std::string_view, bool) override { return true; }
  StoreResult<void> put_release(const ReleaseRecord&, Duration) override { return flows_refused(); }
  StoreResult<void> remove_release(std::string_view) override { return {}; }
  StoreResult<std::vector<ReleaseRecord>> list_live_releases() override { return {}; }
  StoreResult<CapabilitiesInUse> get_capabilities_in_use() override { return CapabilitiesInUse{}; }
  StoreResult<bool> set_capabilities_in_use(std::span<const std::string>, std::uint64_t) override {
    return flows_refused();
  }
  StoreResult<void> put_capability_claim(const CapabilityClaim&) override { return flows_refused(); }
  StoreResult<std::vector<CapabilityClaim>> list_capability_claims() override { return {}; }
  StoreResult<bool> set_capability_claim_state(std::string_view, std::uint8_t, std::uint8_t) override {
    return flows_refused();
  }
  StoreResult<void> delete_capability_claim(std::string_view) override { return {}; }
  StoreResult<bool> create_workflow_run(const WorkflowRunRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::optional<WorkflowRunRecord>> get_workflow_run(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  StoreResult<WorkflowRunPage> list_workflow_runs(std::string_view, std::string_view, std::optional<Timestamp>,
                                                  std::uint32_t) override {
    return WorkflowRunPage{};
  }
  StoreResult<bool> update_workflow_run(const WorkflowRunRecord&, const WorkflowRunRecord&,
                                        std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::uint64_t> bump_fire_count(std::string_view, std::string_view, Timestamp) override {
    return flows_refused();
  }
};

class LocalTriggerRefusals final : public TriggerStore {
 public:
  StoreResult<void> create_trigger(const TriggerRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::optional<TriggerRecord>> get_trigger(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  StoreResult<std::optional<std::string>> find_trigger_organisation(std::string_view) override {
    return std::nullopt;
  }
  StoreResult<std::vector<TriggerRecord>> list_workflow_triggers(std::string_view, std::string_view) override {
    return {};
  }
  StoreResult<std::vector<TriggerRecord>> list_organisation_triggers(std::string_view) override { return {}; }
  StoreResult<bool> update_trigger(const TriggerRecord&, const TriggerRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<bool> delete_trigger(const TriggerRecord&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::vector<DueTrigger>> list_due_triggers(std::uint32_t, Timestamp, std::uint64_t) override {
    return {};
  }
  StoreResult<void> remove_due_trigger(const DueTrigger&) override { return {}; }
  StoreResult<std::optional<ScheduleAdvanced>> advance_trigger_schedule(const ScheduleAdvance&,
                                                                        std::span<const OutboxEvent>) override {
    return std::nullopt;
  }
  StoreResult<bool> record_firing(const TriggerFiring&, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::optional<TriggerFiring>> get_firing(std::string_view, std::string_view, std::string_view,
                                                       Timestamp) override {
    return std::nullopt;
  }
  StoreResult<FiringPage> list_firings(std::string_view, std::string_view, std::optional<Timestamp>,
                                       std::uint32_t) override {
    return FiringPage{};
  }
  StoreResult<bool> start_firing(const TriggerFiring&) override { return false; }
  StoreResult<FiringFinished> finish_firing(const TriggerFiring&, std::span<const OutboxEvent>) override {
    return FiringFinished{};
  }
  StoreResult<std::vector<PendingFiring>> list_pending_firings(std::uint32_t, Timestamp, std::uint64_t) override {
    return {};
  }
  StoreResult<void> remove_pending_firing(const PendingFiring&) override { return {}; }
  StoreResult<bool> mark_trigger_notice(Duration, std::string_view, std::string_view, Timestamp,
                                        std::uint8_t) override {
    return false;
  }
  StoreResult<std::vector<TriggerSecret>> list_trigger_secrets(std::string_view, std::string_view) override {
    return {};
  }
  StoreResult<void> change_trigger_secrets(std::string_view, std::string_view, std::span<const std::string>,
                                           std::span<const TriggerSecret>, std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::optional<RunClaim>> acquire_run_claim(std::string_view, std::string_view,
                                                         const RunClaim&) override {
    return flows_refused();
  }
  StoreResult<void> release_run_claim(std::string_view, std::string_view, std::string_view) override { return {}; }
  StoreResult<bool> claim_email_address(const EmailAddressClaim&) override { return flows_refused(); }
  StoreResult<std::optional<EmailAddressClaim>> get_email_address_claim(std::string_view) override {
    return std::nullopt;
  }
  StoreResult<void> release_email_address(std::string_view, std::string_view) override { return {}; }
  StoreResult<void> add_follower(std::string_view, std::string_view, std::string_view,
                                 std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<void> remove_follower(std::string_view, std::string_view, std::string_view,
                                    std::span<const OutboxEvent>) override {
    return flows_refused();
  }
  StoreResult<std::vector<std::string>> list_followers(std::string_view, std::string_view) override { return {}; }
  StoreResult<std::vector<std::string>> list_followed_workflows(std::string_view, std::string_view) override {
    return {};
  }
  StoreResult<std::optional<std::string>> get_notice_ref(std::string_view, std::string_view, std::string_view,
                                                         std::uint8_t) override {
    return std::nullopt;
  }
  StoreResult<void> put_notice_ref(std::string_view, std::string_view, std::string_view, std::uint8_t,
                                   std::string_view) override {
    return flows_refused();
  }
};

// Unlike the flow stores, every write here is refused, removals included.
class LocalServiceIdentityRefusals final : public ServiceIdentityStore {
 public:
  StoreResult<void> create_service_identity(const ServiceIdentityRecord&, std::span<const OutboxEvent>) override {
    return identities_refused();
  }
  StoreResult<std::optional<ServiceIdentityRecord>> get_service_identity(std::string_view,
                                                                         std::string_view) override {
    return std::nullopt;
  }
  StoreResult<std::vector<ServiceIdentityRecord>> list_service_identities(std::string_view) override { return {}; }
  StoreResult<void> put_service_identity(const ServiceIdentityRecord&, std::span<const OutboxEvent>) override {
    return identities_refused();
  }
  StoreResult<void> delete_service_identity(const ServiceIdentityRecord&, std::span<const ApiKeyRecord>,
                                            std::span<const OutboxEvent>) override {
    return identities_refused();
  }
  StoreResult<std::optional<ApiKeyRecord>> get_api_key(std::string_view) override { return std::nullopt; }
  StoreResult<std::vector<ApiKeyRecord>> list_api_keys(std::string_view, std::string_view) override { return {}; }
  StoreResult<void> put_api_keys(std::span<const ApiKeyRecord>, std::span<const OutboxEvent>) override {
    return identities_refused();
  }
  StoreResult<void> delete_api_key(const ApiKeyRecord&, std::span<const OutboxEvent>) override {
    return identities_refused();
  }
  StoreResult<void> record_api_key_use(const ApiKeyRecord&, Timestamp, std::optional<std::string_view>,
                                       std::span<const OutboxEvent>) override {
    return identities_refused();
  }
};

}  // namespace

std::shared_ptr<WorkflowStore> make_local_workflow_refusals() { return std::make_shared<LocalWorkflowRefusals>(); }
std::shared_ptr<TriggerStore> make_local_trigger_refusals() { return std::make_shared<LocalTriggerRefusals>(); }
std::shared_ptr<ServiceIdentityStore> make_local_service_identity_refusals() {
  return std::make_shared<LocalServiceIdentityRefusals>();
}

}  // namespace rux::store::sqlite
