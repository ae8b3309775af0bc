// What the help tools are told with each call: who asks (their organisation role, their
// role in the conversation's space, whether they administer) and which of the
// installation's features are available to them (HelpFacts), so that a help page about a
// feature switched off here can say so.
//
// The facts are worked out afresh for every help call from the answers of the checks
// that own them (release gate, identity back end, billing, the sandbox service); those
// answers come in as HelpFactInputs, and help_facts_from turns them into the ordered
// lists. A failed check counts as "not available"; a failed billing read leaves its plan
// fact out altogether.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/billing/billing_records.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::tools {

struct HelpFactRow {
  std::string_view key;
  std::string_view title;
  std::string_view needs;
  bool plan = false;  // the need is a plan, not an installation setting
};

// The 31 facts the help tools know, in order.
[[nodiscard]] const std::vector<HelpFactRow>& help_fact_catalogue();

struct HelpFacts {
  std::vector<std::pair<std::string, bool>> facts;
  std::vector<std::pair<std::string, std::optional<std::string>>> notes;  // why a fact is false
  friend bool operator==(const HelpFacts&, const HelpFacts&) = default;
};

// Removes every entry of `key` from both lists, then appends (key, available) when the
// catalogue has the key.
void set_help_fact(HelpFacts& facts, std::string_view key, bool available);
// `sandbox` false again, at the end, with a note holding `note` (none: a note without text).
void note_sandbox_unavailable(HelpFacts& facts, std::optional<std::string> note);

// Why code can't run, as the sandbox service's capability report names it.
enum class SandboxUnavailable {
  NotGvisor,
  RootWritable,
  ServiceAccountToken,
  NetworkNotIsolated,
  Swap,
  ClusterNotReady,
  ProbeFailed,
  NotReporting,
  NoWorker,
  NotInPlan
};
[[nodiscard]] std::string_view sandbox_note(SandboxUnavailable reason);

// The sandbox as the help tools see it: available, not offered here, or unavailable
// (with the report's reason when it gives one).
struct SandboxStatus {
  enum class State { NotOffered, Available, Unavailable };
  State state = State::NotOffered;
  std::optional<SandboxUnavailable> reason;
};

// The answers of the checks behind the facts, each false when its check failed.
struct HelpFactInputs {
  bool people_gate_open = false;      // release gate (closed while CONVERSATIONS_PEOPLE_ENABLED is off)
  bool channels_gate_open = false;    // CONVERSATIONS_CHANNELS_ENABLED on and the gate open
  bool asks_gate_open = false;        // CONVERSATIONS_ASKS_ENABLED on and the gate open
  bool chat_mirror_available = false;
  bool local_identity = false;        // the installation signs people in as the Local organisation
  bool workflows = false;             // WORKFLOWS_ENABLED
  bool workflows_connections = false;
  bool workflows_authoring = false;
  bool workflows_extended = false;
  bool workflows_paths = false;
  bool inbound_email = false;         // INBOUND_EMAIL_ENABLED
  bool inbound_email_domain = false;  // an inbound e-mail domain is configured
  bool collections = false;           // COLLECTIONS_ENABLED
  SandboxStatus sandbox;
  bool billing_configured = false;
  bool signup = false;                // SIGNUP_ENABLED and the identity back end's self-serve sign-up
  bool email = false;                 // a transport is configured and the queue runs email.send
  bool members = false, passkeys = false, totp = false, magic_link = false, org_idps = false,
       org_login_policy = false;      // the identity back end's report
  bool connector_google = false, connector_microsoft = false, other_connector = false;
  bool integration_slack = false, integration_teams = false;
  bool mistral = false;
  // The organisation's plan, from its own billing read; none when that read failed.
  std::optional<std::optional<billing::PlanId>> plan_for_chat_integrations;
  std::optional<std::optional<billing::PlanId>> plan_for_scim;
};

[[nodiscard]] HelpFacts help_facts_from(const HelpFactInputs& in);

// The asker as the help tools see them.
struct HelpRole {
  UserRole organisation_role = UserRole::Member;
  std::optional<WorkspaceRole> space_role;  // none: no space, not a member, or the read failed
  bool admin = false;
};

// Blocking: one membership read when the conversation is in a space.
[[nodiscard]] HelpRole help_role(const AppState& state, const Principal& principal,
                                 const std::optional<std::string>& workspace_id);

}  // namespace rux::tools
