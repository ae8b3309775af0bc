#include "core/identity/me.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/stores.hpp"
#include "records/scim_records.hpp"

namespace rux {

AuthInfo auth_info(const AppState& state) {
  const ServiceConfig& config = *state.config;
  AuthInfo info;
  info.mode = std::string(auth_mode_text(config.auth_mode));
  info.issuer_name = config.issuer_name;
  info.capabilities = state.identity->capabilities();
  // Sending e-mail needs a job queue with a worker for `email.send`; the program has
  // no job queue in its state yet, so it can't send any.
  info.email_available = false;
  info.signup_enabled = config.signup_enabled && state.identity->capabilities().self_serve_signup;
  info.billing_enabled = config.billing_enabled;
  return info;
}

Result<std::optional<ScimLinkFacts>> load_scim_user(const AppState& state, std::string_view organisation_id,
                                                    std::string_view user_id) {
  if (!state.stores.scim) return std::optional<ScimLinkFacts>();
  auto link = state.stores.scim->get_scim_user(organisation_id, user_id);
  if (!link) return std::unexpected(store::store_error_to_app_error(std::move(link.error())));
  if (!*link) return std::optional<ScimLinkFacts>();
  return std::optional<ScimLinkFacts>(ScimLinkFacts{.deactivated_by_scim = !(*link)->active});
}

Result<User> user_view_with_scim(const AppState& state, const UserRecord& record) {
  auto link = load_scim_user(state, record.organisation_id, record.id);
  if (!link) return std::unexpected(std::move(link.error()));
  return user_view(record, *state.config, *link);
}

Result<bool> scim_managed(const AppState& state, std::string_view organisation_id, std::string_view user_id) {
  auto link = load_scim_user(state, organisation_id, user_id);
  if (!link) return std::unexpected(std::move(link.error()));
  if (!*link) return false;
  auto settings = state.stores.scim->get_scim_settings(organisation_id);
  if (!settings) return std::unexpected(store::store_error_to_app_error(std::move(settings.error())));
  return *settings && (*settings)->enabled;
}

std::string name_from_email(std::string_view email) {
  const std::string_view trimmed = trim_white_space(email);
  std::string_view local = trimmed.substr(0, trimmed.find('@'));
  local = local.substr(0, local.find('+'));
  std::string name;
  std::size_t at = 0;
  while (at < local.size()) {
    const std::size_t end = std::min(local.find_first_of("._-", at), local.size());
    if (end > at) {
      const std::string_view piece = local.substr(at, end - at);
      std::size_t first = 0;
      (void)utf8_char_at(piece, 0, first);
      if (!name.empty()) name += ' ';
      name += to_upper_full(piece.substr(0, first));
      name += piece.substr(first);
    }
    at = end + 1;
  }
  return name.empty() ? std::string(trimmed) : name;
}

namespace {

bool switch_and_gate(bool on, const AppState& state) {
  if (!on) return false;
  const auto open = release_gate_status(state);
  return open && *open;
}

bool name_is_placeholder(const AppState& state, const UserRecord& person) {
  if (state.config->auth_mode == AuthMode::External) return false;
  if (person.role != UserRole::Owner) return false;
  if (person.display_name != "Administrator" && person.display_name != name_from_email(person.email)) return false;
  const auto managed = scim_managed(state, person.organisation_id, person.id);
  return managed && !*managed;
}

}  // namespace

Me build_me(const AppState& state, const Principal& caller) {
  const ServiceConfig& config = *state.config;
  const FeatureSwitches& switches = config.features;
  Me me;
  auto user = user_view_with_scim(state, caller.user);
  me.user = user ? std::move(*user) : user_view(caller.user, config);
  me.organisation = organisation_view(caller.organisation, config);
  // Only a session counts: an issuer's access token does not carry the platform role.
  me.platform_admin = caller.user.platform_admin && caller.session.has_value() && !caller.service_identity;
  me.auth = auth_info(state);

  Features& f = me.features;
  f.conversations_people = switch_and_gate(true, state);
  f.conversations_channels = switch_and_gate(switches.conversations_channels, state);
  f.conversations_asks = switch_and_gate(switches.conversations_asks, state);
  const auto mirror = release_gate_if_enabled(state);
  f.conversations_mirror = mirror && *mirror;

  const bool flows = switches.flows && config.auth_mode != AuthMode::Local;
  f.workflows = flows;
  f.workflows_connections = flows && switches.flow_connections;
  f.workflows_authoring = flows && switches.flow_authoring;
  f.workflows_extended = flows && switches.flows_extended;
  f.workflows_paths = flows && switches.flow_paths;
  f.sandbox = false;
  f.inbound_email = switches.inbound_email_address.has_value() && switches.flows && switches.inbound_email;
  f.connectors = switches.drive_provider_configured;
  f.integrations = std::any_of(switches.chat_platforms.begin(), switches.chat_platforms.end(),
                               [](const EnabledChatPlatform& p) { return p.configured; });
  f.collections = switches.collections && config.auth_mode != AuthMode::Local;

  me.name_is_placeholder = name_is_placeholder(state, caller.user);
  return me;
}

}  // namespace rux
