#include "core/agent/tools/help_facts.hpp"

#include <algorithm>
#include <array>

#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::tools {

namespace {
constexpr std::string_view kIdentity = "the identity provider Rux signs people in with";
}  // namespace

const std::vector<HelpFactRow>& help_fact_catalogue() {
  static const std::vector<HelpFactRow> rows{
      {"conversations_people", "Conversations with several people", "CONVERSATIONS_PEOPLE_ENABLED"},
      {"conversations_channels", "Channels", "CONVERSATIONS_CHANNELS_ENABLED"},
      {"conversations_asks", "Agents asking people", "CONVERSATIONS_ASKS_ENABLED"},
      {"conversations_mirror", "Mirroring channels to Slack and Teams", "CONVERSATIONS_MIRROR_ENABLED"},
      {"workflows", "Flows", "WORKFLOWS_ENABLED"},
      {"workflows_connections", "Connections for flows", "WORKFLOWS_CONNECTIONS_ENABLED"},
      {"workflows_authoring", "Drafting flows with an agent", "WORKFLOWS_AUTHORING_ENABLED"},
      {"workflows_extended", "The extended flow triggers and steps", "WORKFLOWS_EXTENDED_ENABLED"},
      {"workflows_paths", "Paths and steps at the same time in flows", "WORKFLOWS_PATHS_ENABLED"},
      {"collections", "Collections, tasks and boards", "COLLECTIONS_ENABLED"},
      {"inbound_email", "Email triggers", "INBOUND_EMAIL_ENABLED and an inbound email domain"},
      {"sandbox", "Running code", "the sandbox service"},
      {"billing", "Plans and billing", "the Stripe keys"},
      {"signup", "Self-serve sign-up", "SIGNUP_ENABLED"},
      {"email", "Sending email", "EMAIL_TRANSPORT or SMTP_HOST"},
      {"members", "More than one person in an organisation", kIdentity},
      {"passkeys", "Passkeys", kIdentity},
      {"totp", "Authenticator apps (TOTP)", kIdentity},
      {"magic_link", "Sign-in links by email", kIdentity},
      {"org_idps", "An organisation's own identity providers", kIdentity},
      {"org_login_policy", "An organisation's sign-in policy", kIdentity},
      {"scim", "SCIM provisioning", kIdentity},
      {"connectors", "Connected drives", "CONNECTOR_PROVIDERS"},
      {"connector_google", "Google Drive as a connected drive", "CONNECTOR_PROVIDERS"},
      {"connector_microsoft", "SharePoint and OneDrive as connected drives", "CONNECTOR_PROVIDERS"},
      {"integrations", "Rux in Slack and Teams", "INTEGRATIONS"},
      {"integration_slack", "Rux in Slack", "INTEGRATIONS"},
      {"integration_teams", "Rux in Microsoft Teams", "INTEGRATIONS"},
      {"mistral", "Mistral's models", "MISTRAL_ENABLED"},
      {"plan_chat_integrations", "Rux in Slack and Teams", "the Business and Enterprise plans", true},
      {"plan_scim", "SCIM provisioning", "the Enterprise plan", true},
  };
  return rows;
}

void set_help_fact(HelpFacts& facts, std::string_view key, bool available) {
  std::erase_if(facts.facts, [&](const auto& f) { return f.first == key; });
  std::erase_if(facts.notes, [&](const auto& n) { return n.first == key; });
  const auto& rows = help_fact_catalogue();
  if (std::any_of(rows.begin(), rows.end(), [&](const HelpFactRow& r) { return r.key == key; }))
    facts.facts.emplace_back(std::string(key), available);
}

void note_sandbox_unavailable(HelpFacts& facts, std::optional<std::string> note) {
  set_help_fact(facts, "sandbox", false);
  facts.notes.emplace_back("sandbox", std::move(note));
}

std::string_view sandbox_note(SandboxUnavailable reason) {
  static constexpr std::array<std::string_view, 10> kNotes{
      "the sandbox's isolation check fails: sandboxes don't run under gVisor",
      "the sandbox's isolation check fails: the sandbox's root filesystem is writable",
      "the sandbox's isolation check fails: a service-account token is mounted in sandboxes",
      "the sandbox's isolation check fails: the cluster doesn't enforce the sandbox's network policy",
      "the sandbox's isolation check fails: the sandbox nodes use swap",
      "the cluster isn't set up for the sandbox yet",
      "the sandbox's isolation check couldn't run",
      "the sandbox service isn't reporting",
      "no sandbox worker is running",
      "the organisation's plan includes none of the run sizes this installation offers",
  };
  return kNotes[static_cast<std::size_t>(reason)];
}

HelpFacts help_facts_from(const HelpFactInputs& in) {
  const bool hosted = !in.local_identity;
  const bool workflows = in.workflows && hosted;
  const bool any_connector = in.connector_google || in.connector_microsoft || in.other_connector;
  const std::pair<std::string_view, bool> installation[] = {
      {"conversations_people", in.people_gate_open},
      {"conversations_channels", in.channels_gate_open},
      {"conversations_asks", in.asks_gate_open},
      {"conversations_mirror", in.chat_mirror_available},
      {"workflows", workflows},
      {"workflows_connections", workflows && in.workflows_connections},
      {"workflows_authoring", workflows && in.workflows_authoring},
      {"workflows_extended", workflows && in.workflows_extended},
      {"workflows_paths", workflows && in.workflows_paths},
      {"collections", in.collections && hosted},
      // Email triggers need no hosted identity: only the switches and a domain.
      {"inbound_email", in.inbound_email_domain && in.workflows && in.inbound_email},
      {"sandbox", in.sandbox.state == SandboxStatus::State::Available},
      {"billing", in.billing_configured},
      {"signup", in.signup},
      {"email", in.email},
      {"members", in.members},
      {"passkeys", in.passkeys},
      {"totp", in.totp},
      {"magic_link", in.magic_link},
      {"org_idps", in.org_idps},
      {"org_login_policy", in.org_login_policy},
      {"scim", hosted},
      {"connectors", any_connector},
      {"connector_google", in.connector_google},
      {"connector_microsoft", in.connector_microsoft},
      {"integrations", in.integration_slack || in.integration_teams},
      {"integration_slack", in.integration_slack},
      {"integration_teams", in.integration_teams},
      {"mistral", in.mistral},
  };
  HelpFacts facts;
  for (const auto& [key, available] : installation) set_help_fact(facts, key, available);
  if (in.sandbox.state == SandboxStatus::State::Unavailable)
    note_sandbox_unavailable(facts, in.sandbox.reason
                                        ? std::optional<std::string>(std::string(sandbox_note(*in.sandbox.reason)))
                                        : std::nullopt);
  const auto plan_fact = [&](std::string_view key, const std::optional<std::optional<billing::PlanId>>& read, bool business) {
    if (!read) return;  // the billing read failed: the fact is left out
    const std::optional<billing::PlanId>& plan = *read;
    const bool included = !in.billing_configured ||
                          (plan && (*plan == billing::PlanId::Enterprise || (business && *plan == billing::PlanId::Business)));
    set_help_fact(facts, key, included);
  };
  plan_fact("plan_chat_integrations", in.plan_for_chat_integrations, true);
  plan_fact("plan_scim", in.plan_for_scim, false);
  return facts;
}

HelpRole help_role(const AppState& state, const Principal& principal, const std::optional<std::string>& workspace_id) {
  HelpRole role;
  role.organisation_role = principal.user.role;
  if (workspace_id && state.stores.workspaces) {
    auto member = state.stores.workspaces->get_member(principal.organisation_id(), *workspace_id, principal.user_id());
    if (member && *member) role.space_role = (*member)->workspace_role;
  }
  role.admin = require_organisation_admin(principal, principal.organisation_id()).has_value() ||
               role.space_role == WorkspaceRole::Admin;
  return role;
}

}  // namespace rux::tools
