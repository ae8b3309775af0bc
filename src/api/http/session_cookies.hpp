// The session cookies of a request and the choice among them. A browser may be signed
// in to several organisations at once: one session cookie per organisation
// (`rux_session_<organisation_id>`), the device's organisation list (`rux_org`, the
// active one first) and the older single cookie (`rux_session`); each name carries the
// `__Host-` prefix when the service runs with secure cookies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace rux::http
