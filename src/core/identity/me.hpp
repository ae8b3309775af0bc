// Me: the signed-in person's page, the first thing the web front end reads after
// sign-in: who they are, the organisation the request acts in, how this installation
// signs people in and what its identity back end can do, which features are on, and
// whether their name is still the placeholder the installation made up. Every route of
// the signed-in person answers with a fresh one. Building it writes nothing: no record,
// no event, no audit entry; every failure inside is absorbed into a 200 answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/organisations/organisation.hpp"
#include "core/domain/users/user_view.hpp"
#include "core/identity/identity_backend.hpp"

namespace rux {

struct AppState;
struct Principal;

struct AuthInfo {
  std::string mode;  // "zitadel", "external" or "local"
  std::string issuer_name;
  Capabilities capabilities;
  bool email_available = false;
  bool signup_enabled = false;
  bool billing_enabled = false;
};

constexpr auto describe(codec::Tag<AuthInfo>) {
  using A = AuthInfo;
  using codec::field;
  return codec::record("AuthInfo", field("mode", &A::mode), field("issuer_name", &A::issuer_name),
                       field("capabilities", &A::capabilities), field("email_available", &A::email_available),
                       field("signup_enabled", &A::signup_enabled), field("billing_enabled", &A::billing_enabled));
}

// The five keys naming workflows are answered under their flow spelling too.
struct Features {
  bool conversations_people = false;
  bool conversations_channels = false;
  bool conversations_asks = false;
  bool conversations_mirror = false;
  bool workflows = false;
  bool workflows_connections = false;
  bool workflows_authoring = false;
  bool workflows_extended = false;
  bool workflows_paths = false;
  bool sandbox = false;
  bool inbound_email = false;
  bool connectors = false;
  bool integrations = false;
  bool collections = false;
};

constexpr auto describe(codec::Tag<Features>) {
  using F = Features;
  using codec::field;
  return codec::record(
      "Features", field("conversations_people", &F::conversations_people),
      field("conversations_channels", &F::conversations_channels),
      field("conversations_asks", &F::conversations_asks), field("conversations_mirror", &F::conversations_mirror),
      field("workflows", &F::workflows), field("workflows_connections", &F::workflows_connections),
      field("workflows_authoring", &F::workflows_authoring), field("workflows_extended", &F::workflows_extended),
      field("workflows_paths", &F::workflows_paths), field("sandbox", &F::sandbox),
      field("inbound_email", &F::inbound_email), field("connectors", &F::connectors),
      field("integrations", &F::integrations), field("collections", &F::collections));
}

struct Me {
  User user;
  OrganisationView organisation;
  bool platform_admin = false;
  AuthInfo auth;
  Features features;
  bool name_is_placeholder = false;
};

constexpr auto describe(codec::Tag<Me>) {
  using M = Me;
  using codec::field;
  return codec::record("Me", field("user", &M::user), field("organisation", &M::organisation),
                       field("platform_admin", &M::platform_admin), field("auth", &M::auth),
                       field("features", &M::features), field("name_is_placeholder", &M::name_is_placeholder));
}

// How this installation signs people in. Never fails.
[[nodiscard]] AuthInfo auth_info(const AppState& state);

// The person's live SCIM link, or none (a link marked removed counts as none).
[[nodiscard]] Result<std::optional<ScimLinkFacts>> load_scim_user(const AppState& state,
                                                                  std::string_view organisation_id,
                                                                  std::string_view user_id);

// The person's view with the SCIM keys from their link; the link lookup's error.
[[nodiscard]] Result<User> user_view_with_scim(const AppState& state, const UserRecord& record);

// Whether the person is provisioned by SCIM while SCIM is on for their organisation.
[[nodiscard]] Result<bool> scim_managed(const AppState& state, std::string_view organisation_id,
                                        std::string_view user_id);

// The name an address suggests: the local part before any "+", split at ".", "_" and
// "-", each piece's first character upper-cased, joined by spaces ("ana.maria-lopez"
// gives "Ana Maria Lopez"); the whole trimmed address when no piece is left.
[[nodiscard]] std::string name_from_email(std::string_view email);

// The page for `caller`, with `sandbox` off (the caller's handler asks the sandbox
// probe). Blocking: store reads (the release gate's, rarely). Never fails.
[[nodiscard]] Me build_me(const AppState& state, const Principal& caller);

}  // namespace rux
