// The records the flow, trigger and service-identity stores keep, with only the fields
// those stores read or write; the flow engine, flow activation and the service
// identities add theirs when they are built. Every key is written and required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/export_sections.hpp"

namespace rux {

// One flow.
struct WorkflowRecord {
  std::string organisation_id;
  std::string id;
  std::uint64_t revision = 0;  // compared by updates; the caller writes the next one
  friend bool operator==(const WorkflowRecord&, const WorkflowRecord&) = default;
};
constexpr auto describe(codec::Tag<WorkflowRecord>) {
  using R = WorkflowRecord;
  using codec::field;
  return codec::record("WorkflowRecord", field("organisation_id", &R::organisation_id), field("id", &R::id),
                       field("revision", &R::revision));
}

// One activated version of a flow.
struct ActivationRecord {
  std::string organisation_id;
  std::string workflow_id;
  std::uint64_t version_number = 0;
  std::optional<Timestamp> due_at;  // while being carried out: when it must have finished
  std::uint8_t state = 0;           // 0 being carried out, 1 completed, 2 deactivated
  friend bool operator==(const ActivationRecord&, const ActivationRecord&) = default;
};
constexpr auto describe(codec::Tag<ActivationRecord>) {
  using R = ActivationRecord;
  using codec::field;
  return codec::record("ActivationRecord", field("organisation_id", &R::organisation_id),
                       field("workflow_id", &R::workflow_id), field("version_number", &R::version_number),
                       field("due_at", &R::due_at), field("state", &R::state));
}

// One run of a flow. The two marker bytes are the flow engine's; the store copies them
// into run summaries.
struct WorkflowRunRecord {
  std::string organisation_id;
  std::string id;
  std::string workflow_id;
  std::string started_by;
  Timestamp started_at;
  std::uint8_t first_marker = 0;
  std::uint8_t second_marker = 0;
  std::uint64_t revision = 0;
  Timestamp expires_at;  // from then on the run reads as absent
  friend bool operator==(const WorkflowRunRecord&, const WorkflowRunRecord&) = default;
};
constexpr auto describe(codec::Tag<WorkflowRunRecord>) {
  using R = WorkflowRunRecord;
  using codec::field;
  return codec::record("WorkflowRunRecord", field("organisation_id", &R::organisation_id), field("id", &R::id),
                       field("workflow_id", &R::workflow_id), field("started_by", &R::started_by),
                       field("started_at", &R::started_at), field("first_marker", &R::first_marker),
                       field("second_marker", &R::second_marker), field("revision", &R::revision),
                       field("expires_at", &R::expires_at));
}

// A running release of the service and the capabilities it supports.
struct ReleaseRecord {
  std::string id;
  std::string label;
  std::vector<std::string> capabilities;  // ordered, each once
  friend bool operator==(const ReleaseRecord&, const ReleaseRecord&) = default;
};
constexpr auto describe(codec::Tag<ReleaseRecord>) {
  using R = ReleaseRecord;
  using codec::field;
  return codec::record("ReleaseRecord", field("id", &R::id), field("label", &R::label),
                       field("capabilities", &R::capabilities));
}

// The capabilities one piece of flow work needs while it lasts.
struct CapabilityClaim {
  std::string key;
  std::string organisation_id;
  std::string subject_id;
  std::optional<std::string> detail_id;
  std::vector<std::string> capabilities;  // ordered, each once
  Timestamp expires_at;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;  // claims in state 3 count for no capability in use
  friend bool operator==(const CapabilityClaim&, const CapabilityClaim&) = default;
};
constexpr auto describe(codec::Tag<CapabilityClaim>) {
  using R = CapabilityClaim;
  using codec::field;
  return codec::record("CapabilityClaim", field("key", &R::key), field("organisation_id", &R::organisation_id),
                       field("subject_id", &R::subject_id), field("detail_id", &R::detail_id),
                       field("capabilities", &R::capabilities), field("expires_at", &R::expires_at),
                       field("kind", &R::kind), field("state", &R::state));
}

// The outcome of a trigger's last finished firing.
struct TriggerOutcome {
  Timestamp fired_at;
  std::uint8_t status = 0;
  friend bool operator==(const TriggerOutcome&, const TriggerOutcome&) = default;
};
constexpr auto describe(codec::Tag<TriggerOutcome>) {
  using R = TriggerOutcome;
  using codec::field;
  return codec::record("TriggerOutcome", field("fired_at", &R::fired_at), field("status", &R::status));
}

// One trigger of an active flow.
struct TriggerRecord {
  std::string organisation_id;
  std::string trigger_id;
  std::string workflow_id;
  std::string workspace_id;
  std::uint64_t revision = 0;
  std::optional<Timestamp> next_run_at;  // present: listed in the schedule
  std::optional<Timestamp> last_fired_at;
  std::optional<TriggerOutcome> last_outcome;
  std::uint32_t consecutive_failures = 0;
  bool paused = false;
  friend bool operator==(const TriggerRecord&, const TriggerRecord&) = default;
};
constexpr auto describe(codec::Tag<TriggerRecord>) {
  using R = TriggerRecord;
  using codec::field;
  return codec::record("TriggerRecord", field("organisation_id", &R::organisation_id),
                       field("trigger_id", &R::trigger_id), field("workflow_id", &R::workflow_id),
                       field("workspace_id", &R::workspace_id), field("revision", &R::revision),
                       field("next_run_at", &R::next_run_at), field("last_fired_at", &R::last_fired_at),
                       field("last_outcome", &R::last_outcome),
                       field("consecutive_failures", &R::consecutive_failures), field("paused", &R::paused));
}

// One occasion on which a trigger fired.
struct TriggerFiring {
  std::string organisation_id;
  std::string trigger_id;
  std::string dedupe_key;
  Timestamp fired_at;
  Timestamp expires_at;     // live while now is before it
  std::uint8_t status = 0;  // pending 0, started 1, succeeded 2, failed 3; above 3 further final states
  friend bool operator==(const TriggerFiring&, const TriggerFiring&) = default;
};
constexpr auto describe(codec::Tag<TriggerFiring>) {
  using R = TriggerFiring;
  using codec::field;
  return codec::record("TriggerFiring", field("organisation_id", &R::organisation_id),
                       field("trigger_id", &R::trigger_id), field("dedupe_key", &R::dedupe_key),
                       field("fired_at", &R::fired_at), field("expires_at", &R::expires_at),
                       field("status", &R::status));
}

// A webhook trigger's signing secret.
struct TriggerSecret {
  std::string secret_id;
  friend bool operator==(const TriggerSecret&, const TriggerSecret&) = default;
};
constexpr auto describe(codec::Tag<TriggerSecret>) {
  return codec::record("TriggerSecret", codec::field("secret_id", &TriggerSecret::secret_id));
}

// A named claim that makes a repeated delivery reuse the first run.
struct RunClaim {
  std::string holder;
  std::string detail;
  Timestamp claimed_at;
  friend bool operator==(const RunClaim&, const RunClaim&) = default;
};
constexpr auto describe(codec::Tag<RunClaim>) {
  using R = RunClaim;
  using codec::field;
  return codec::record("RunClaim", field("holder", &R::holder), field("detail", &R::detail),
                       field("claimed_at", &R::claimed_at));
}

// The unique address of an e-mail trigger.
struct EmailAddressClaim {
  std::string address;
  std::string organisation_id;
  std::string workspace_id;
  std::string trigger_id;
  friend bool operator==(const EmailAddressClaim&, const EmailAddressClaim&) = default;
};
constexpr auto describe(codec::Tag<EmailAddressClaim>) {
  using R = EmailAddressClaim;
  using codec::field;
  return codec::record("EmailAddressClaim", field("address", &R::address),
                       field("organisation_id", &R::organisation_id), field("workspace_id", &R::workspace_id),
                       field("trigger_id", &R::trigger_id));
}

// A non-human principal of an organisation.
struct ServiceIdentityRecord {
  std::string organisation_id;
  std::string id;
  std::string name;
  ServiceIdentityStatus status = ServiceIdentityStatus::Active;
  std::optional<Timestamp> deleted_at;  // kept after deletion, marked
  friend bool operator==(const ServiceIdentityRecord&, const ServiceIdentityRecord&) = default;
};
constexpr auto describe(codec::Tag<ServiceIdentityRecord>) {
  using R = ServiceIdentityRecord;
  using codec::field;
  return codec::record("ServiceIdentityRecord", field("organisation_id", &R::organisation_id), field("id", &R::id),
                       field("name", &R::name), field("status", &R::status), field("deleted_at", &R::deleted_at));
}

// An API key of a service identity, found by its id alone.
struct ApiKeyRecord {
  std::string id;
  std::string organisation_id;
  std::string service_identity_id;
  std::optional<Timestamp> expires_at;
  std::optional<Timestamp> last_used_at;
  std::optional<std::string> last_used_ip;
  friend bool operator==(const ApiKeyRecord&, const ApiKeyRecord&) = default;
};
constexpr auto describe(codec::Tag<ApiKeyRecord>) {
  using R = ApiKeyRecord;
  using codec::field;
  return codec::record("ApiKeyRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("service_identity_id", &R::service_identity_id), field("expires_at", &R::expires_at),
                       field("last_used_at", &R::last_used_at), field("last_used_ip", &R::last_used_ip));
}

}  // namespace rux
