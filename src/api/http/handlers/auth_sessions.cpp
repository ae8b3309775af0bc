// Device sessions: the organisations this browser is signed in to, for the web front
// end's organisation switcher. Both routes work from the request's cookies alone (no
// session of their own, no `authorization` header) and never link the sessions of two
// organisations to each other:
//   GET  /v1/auth/sessions                             listDeviceSessions
//     checks the session behind every cookie, clears the cookies of sessions that are
//     gone or belong elsewhere, moves the older single cookie's session to its
//     organisation's cookie, and rewrites the organisation list to the valid ones
//     (previously listed first, in their order)
//   POST /v1/auth/sessions/{organisation_id}/activate  activateDeviceSession
//     puts that organisation first in the list; only the list cookie changes (and the
//     organisation's session cookie is cleared when its session has ended)
// Answers carry `cache-control: no-store` and the Set-Cookie values in the order they
// were computed. A failed check of any cookie stops the listing with 503 or 500 and
// changes no cookie.
#include <algorithm>

#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/session_cookies.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/images/image_address.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {
namespace {

struct DeviceSession {
  std::string organisation_id;
  std::string organisation_name;
  std::string organisation_slug;
  std::optional<std::string> organisation_logo_url;  // left out without an uploaded logo
  std::string display_name;
  bool active = false;
};
constexpr auto describe(codec::Tag<DeviceSession>) {
  using D = DeviceSession;
  using codec::field;
  return codec::record("DeviceSession", field("organisation_id", &D::organisation_id),
                       field("organisation_name", &D::organisation_name),
                       field("organisation_slug", &D::organisation_slug),
                       field("organisation_logo_url", &D::organisation_logo_url).omit_if_none(),
                       field("display_name", &D::display_name), field("active", &D::active));
}

struct DeviceSessionList {
  std::vector<DeviceSession> items;
};
constexpr auto describe(codec::Tag<DeviceSessionList>) {
  return codec::record("DeviceSessionList", codec::field("items", &DeviceSessionList::items));
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::DeviceSession)
RUX_RECORD_CODEC(rux::http::DeviceSessionList)

namespace rux::http {
namespace {

DeviceSession device_session_view(const AppState& state, const Principal& principal, bool active) {
  const OrganisationRecord& organisation = principal.organisation;
  DeviceSession view{.organisation_id = organisation.id,
                     .organisation_name = organisation.name,
                     .organisation_slug = organisation.slug,
                     .organisation_logo_url = std::nullopt,
                     .display_name = principal.user.display_name,
                     .active = active};
  if (organisation.logo) {
    view.organisation_logo_url = image_public_url(*state.config, organisation.id, *organisation.logo, ImageKind::Logos);
  }
  return view;
}

void add_no_store(Headers& headers, std::span<const std::string> cookies) {
  headers.add("cache-control", "no-store");
  set_cookies(headers, cookies);
}

bool is_server_failure(const AppError& error) { return error.status >= 500 && error.status <= 599; }

Result<Reply<DeviceSessionList>> list_device_sessions(const AppState& state, const Request& request) {
  const bool secure = state.config->secure_cookies;
  const SessionCookies cookies = session_cookies(request.headers, secure);
  std::vector<Principal> kept;
  std::vector<std::optional<std::string_view>> clear;  // organisation ids; none: the older cookie
  std::vector<std::string> set;

  for (const auto& [organisation_id, token] : cookies.entries) {
    auto principal = authenticate_session(state, token);
    if (!principal) {
      if (is_server_failure(principal.error())) return std::unexpected(std::move(principal.error()));
      clear.emplace_back(organisation_id);
    } else if (principal->organisation_id() != organisation_id) {
      clear.emplace_back(organisation_id);
    } else {
      kept.push_back(std::move(*principal));
    }
  }

  if (cookies.legacy) {
    clear.emplace_back(std::nullopt);
    auto principal = authenticate_session(state, *cookies.legacy);
    if (!principal && is_server_failure(principal.error())) return std::unexpected(std::move(principal.error()));
    if (principal && !find_cookie(cookies.entries, principal->organisation_id())) {
      // The session's remaining lifetime in whole seconds, at least one.
      const Timestamp expires_at = principal->session ? principal->session->expires_at : state.clock->now();
      const std::int64_t remaining = (expires_at.unix_nanos() - state.clock->now().unix_nanos()) / 1'000'000'000;
      auto moved = session_cookie_set(secure, principal->organisation_id(), *cookies.legacy,
                                      std::max<std::int64_t>(remaining, 1));
      if (!moved) return std::unexpected(std::move(moved.error()));
      set.push_back(std::move(*moved));
      kept.push_back(std::move(*principal));
    }
  }

  // The order: the listed organisations that kept a session, then the others as kept.
  // Copies, not views: sorting `kept` moves the ids the views would point into.
  std::vector<std::string> order;
  const auto kept_for = [&](std::string_view id) {
    return std::any_of(kept.begin(), kept.end(), [&](const Principal& p) { return p.organisation_id() == id; });
  };
  for (std::string_view id : cookies.organisations)
    if (kept_for(id) && std::find(order.begin(), order.end(), id) == order.end()) order.emplace_back(id);
  for (const Principal& p : kept)
    if (std::find(order.begin(), order.end(), p.organisation_id()) == order.end()) order.push_back(p.organisation_id());
  const auto position = [&](const Principal& p) {
    return std::find(order.begin(), order.end(), p.organisation_id()) - order.begin();
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Principal& a, const Principal& b) { return position(a) < position(b); });

  for (const auto& organisation : clear) {
    auto cleared = session_cookie_clear(secure, organisation);
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    set.push_back(std::move(*cleared));
  }
  if (!std::equal(order.begin(), order.end(), cookies.organisations.begin(), cookies.organisations.end())) {
    const std::vector<std::string_view> ids(order.begin(), order.end());
    set.push_back(organisation_cookie(secure, ids));
  }

  Reply<DeviceSessionList> reply;
  for (std::size_t i = 0; i < kept.size(); ++i) reply.body.items.push_back(device_session_view(state, kept[i], i == 0));
  add_no_store(reply.headers, set);
  return reply;
}

// Every answer carries no-store and the cookies computed, errors included, so this is
// written against the request as it is rather than in the typed form.
Answer activate_device_session(const AppState& state, Request& request) {
  const bool secure = state.config->secure_cookies;
  const std::string organisation_id(request.param("organisation_id").value_or(""));
  const SessionCookies cookies = session_cookies(request.headers, secure);
  std::vector<std::string> set;

  const auto refused = [&](const AppError& error) -> Answer {
    if (error.code == "unauthenticated") {
      if (auto cleared = session_cookie_clear(secure, organisation_id)) set.push_back(std::move(*cleared));
    }
    static constexpr std::uint16_t kKept[] = {401, 403, 404, 503};
    Response response = answer_by_status_class(error, kKept);
    add_no_store(response.headers, set);
    return response;
  };

  const auto token = find_cookie(cookies.entries, organisation_id);
  if (!token) return refused(AppError::not_found("session"));
  auto principal = authenticate_session(state, *token);
  if (principal && principal->organisation_id() != organisation_id) principal = std::unexpected(unauthenticated());
  if (!principal) return refused(principal.error());

  std::vector<std::string_view> wanted{organisation_id};
  for (std::string_view id : cookies.organisations)
    if (id != organisation_id) wanted.push_back(id);
  set.push_back(organisation_cookie_for(cookies, secure, wanted));
  Response response = Response::json(200, answer_json(device_session_view(state, *principal, true)));
  add_no_store(response.headers, set);
  return response;
}

}  // namespace

void register_auth_session_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/v1/auth/sessions", .operation_id = "listDeviceSessions", .tag = "auth",
             .key_scope = "people_only", .statuses = {200, 503}, .narrow_errors = true},
            list_device_sessions);
  static constexpr std::string_view kActivateKeys[] = {"organisation_id"};
  routes.add({.method = "POST", .path = "/v1/auth/sessions/{organisation_id}/activate",
              .operation_id = "activateDeviceSession", .tag = "auth", .key_scope = "people_only",
              .statuses = {200, 401, 403, 404, 503}},
             activate_device_session, kActivateKeys);
}

}  // namespace rux::http
