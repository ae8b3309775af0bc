// The session cookies of a request, the choice among them, and the cookies written when
// a sign-in completes. A browser may be signed
// in to several organisations at once: one session cookie per organisation
// (`rux_session_<organisation_id>`), the device's organisation list (`rux_org`, the
// active one first) and the older single cookie (`rux_session`); each name carries the
// `__Host-` prefix when the service runs with secure cookies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
}

namespace rux::http {

class Headers;

struct SessionCookies {
  // (organisation id, token), one per organisation, listed organisations first in the
  // list's order, the others after them in their order of appearance.
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  std::vector<std::string_view> organisations;  // the organisation list, in its order
  std::optional<std::string_view> legacy;       // the older cookie's token
};

struct SelectedSession {
  std::string_view token;
  std::optional<std::string_view> organisation_id;  // none: the older cookie
};

// The views point into `headers`, which must outlive the result.
[[nodiscard]] SessionCookies session_cookies(const Headers& headers, bool secure_cookies);

// The cookie of `preferred` when there is one; else of the list's first organisation;
// else the older cookie; else the only per-organisation cookie; else none.
[[nodiscard]] std::optional<SelectedSession> pick_session_cookie(const SessionCookies& cookies,
                                                                 std::optional<std::string_view> preferred);

// pick_session_cookie preferring the organisation of `rux-organisation`.
[[nodiscard]] std::optional<SelectedSession> select_session_cookie(const Headers& headers, bool secure_cookies);

// That organisation's token among `entries` (the first one), or none.
[[nodiscard]] std::optional<std::string_view> find_cookie(
    const std::vector<std::pair<std::string_view, std::string_view>>& entries, std::string_view organisation_id);

// The login-flow token: the first login-flow cookie's value, even empty; without one
// the `rux-login-flow` header (visible ASCII, trimmed), an empty one counting as none.
[[nodiscard]] std::optional<std::string_view> login_flow_cookie(const Headers& headers, bool secure_cookies);

// Whether an organisation id may be written into a cookie's name or the organisation
// list: one or more ASCII letters, digits, "-" and "_". Ids read from a request's
// cookies are the browser's word; one that is not made of these is never echoed back.
[[nodiscard]] bool is_cookie_safe_id(std::string_view organisation_id) noexcept;

// The Set-Cookie values. They refuse (500 `internal`) an organisation id that is not
// cookie-safe and a value that would break the header.
[[nodiscard]] Result<std::string> session_cookie_set(bool secure_cookies, std::string_view organisation_id,
                                                     std::string_view token, std::int64_t max_age_seconds);
// Clears that organisation's session cookie, or the older one for none.
[[nodiscard]] Result<std::string> session_cookie_clear(bool secure_cookies,
                                                       std::optional<std::string_view> organisation_id);
// The device's organisation list, the active one first; cleared when empty. Ids that
// are not cookie-safe are left out.
[[nodiscard]] std::string organisation_cookie(bool secure_cookies, std::span<const std::string_view> ids);
// The list of `wanted` (in its order) kept to the organisations that have a session
// cookie in `cookies`.
[[nodiscard]] std::string organisation_cookie_for(const SessionCookies& cookies, bool secure_cookies,
                                                  std::span<const std::string_view> wanted);

// The cookies of a completed sign-in to `organisation_id`: the session behind this
// organisation's old cookie is ended; of the other organisations the first nine stay
// and the sessions of the rest are ended and their cookies cleared; the new session
// cookie lives `minutes` × 60 seconds; the organisation list puts this organisation
// first. At most ten organisation sessions live on one device. Failed deletes are
// ignored. Blocking: session deletes. 500 `internal` only for an organisation id that
// is not cookie-safe.
[[nodiscard]] Result<std::vector<std::string>> issue_session_cookies(const AppState& state, const Headers& headers,
                                                                     std::string_view organisation_id,
                                                                     std::string_view token, std::int64_t minutes);

// Adds one `set-cookie` header per value, in order.
void set_cookies(Headers& headers, std::span<const std::string> values);

}  // namespace rux::http
