// ServiceConfig: the service's configuration, built once at start-up and read by the
// frame and the features. The desktop fills it with the Local organisation's values;
// tests build their own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.hpp"

namespace rux {

enum class AuthMode : std::uint8_t { Zitadel = 0, External = 1, Local = 2 };

[[nodiscard]] constexpr std::string_view auth_mode_text(AuthMode m) {
  switch (m) {
    case AuthMode::Zitadel: return "zitadel";
    case AuthMode::External: return "external";
    case AuthMode::Local: return "local";
  }
  return "local";
}

// The origins the desktop web view serves the front end from: its custom-scheme origin
// and the http and https forms of the shell's local host name. Accepted by CORS, and by
// the origin check for requests that carry no cookie.
inline constexpr std::array<std::string_view, 3> kWebviewOrigins = {
    "rux://localhost",
    "http://rux.localhost",
    "https://rux.localhost",
};

// The proxies in front of the service whose word on the client's address
// (`x-forwarded-for`) is taken: those whose address lies in `networks`, at most `hops` of
// them counted from the connection. A forwarded address is never taken from a caller
// outside these networks: anyone could write the header. With no networks every caller
// counts as connecting directly, and the connection's peer is the client.
struct TrustedProxies {
  std::vector<IpNetwork> networks;
  std::uint32_t hops = 1;
};

// The chat platforms an installation can offer.
enum class ChatPlatformName : std::uint8_t { Teams, Slack };

// A chat platform as the installation lists it: enabled, and whether its own settings
// (application id, secrets) were given.
struct EnabledChatPlatform {
  ChatPlatformName platform = ChatPlatformName::Teams;
  bool configured = false;
};

// The switches of what an installation offers. They are read once at start-up and do
// not change while the process runs.
struct FeatureSwitches {
  bool conversations_people = false;    // CONVERSATIONS_PEOPLE_ENABLED
  bool conversations_channels = false;  // CONVERSATIONS_CHANNELS_ENABLED
  bool conversations_asks = false;      // CONVERSATIONS_ASKS_ENABLED
  bool conversations_mirror = false;    // CONVERSATIONS_MIRROR_ENABLED
  bool flows = false;
  bool flow_connections = false;
  bool flow_authoring = false;
  bool flows_extended = false;
  bool flow_paths = false;
  bool inbound_email = false;
  std::optional<std::string> inbound_email_address;
  bool collections = false;
  std::vector<EnabledChatPlatform> chat_platforms;
  bool drive_provider_configured = false;  // at least one connected-drive provider
};

struct ServiceConfig {
  // The service's own public origin; the desktop uses the web view's origin.
  std::string app_origin = std::string(kWebviewOrigins[0]);
  AuthMode auth_mode = AuthMode::Local;
  std::string issuer_name;
  bool signup_enabled = false;
  bool billing_enabled = false;
  // BILLING_EXEMPT_ORGANISATIONS: organisation ids billing never applies to (ASCII case
  // ignored); empty exempts nobody.
  std::vector<std::string> billing_exempt_organisations;
  bool secure_cookies = true;
  // Access tokens of the OpenID Connect issuer are taken only when they name this
  // audience; without one (the desktop) none is taken.
  std::optional<std::string> oidc_api_audience;
  std::string issuer_url;
  // The claim, if any, in which the issuer names its own organisation id.
  std::optional<std::string> organisation_claim;
  bool fake_platform_enabled = false;
  TrustedProxies trusted_proxies;
  std::uint32_t share_link_rate_limit = 60;

  // The installation's model offer: its model ids in their configured order (an id
  // ending in "-eu" is the EU variant of the id without it), and whether Google's and
  // OpenAI's regular and EU variants are offered (the desktop offers none of the four).
  std::vector<std::string> installation_models;
  bool offers_google = false;
  bool offers_google_eu = false;
  bool offers_openai = false;
  bool offers_openai_eu = false;
  std::uint32_t webhook_rate_limit = 60;

  // How long after a session's last check with its issuer the next request checks it
  // again. Compared as a signed duration: a value too large for that counts as zero, so
  // that every request checks.
  std::chrono::seconds session_check_interval{300};

  // The installation's feature switches; the desktop leaves them all off.
  FeatureSwitches features;
  // Where uploaded images are served from: the assets origin when there is one, else
  // the public base address followed by "/api".
  std::optional<std::string> assets_origin;
  std::string public_base_url;

  // Time limits of requests (see the time-limit layer); configuration so tests can run
  // them in milliseconds.
  std::chrono::milliseconds request_time_limit{60'000};
  std::chrono::milliseconds image_upload_time_limit{105'000};
};

}  // namespace rux
