#include "api/http/session_cookies.hpp"

#include <algorithm>

#include "api/http/cookies.hpp"
#include "api/http/header_values.hpp"

namespace rux::http {

SessionCookies session_cookies(const Headers& headers, bool secure_cookies) {
  const std::string legacy_name = cookie_name(kSessionCookie, secure_cookies);
  const std::string list_name = cookie_name(kOrganisationsCookie, secure_cookies);
  const std::string prefix = legacy_name + '_';
  SessionCookies out;
  for (const auto& [name, value] : request_cookies(headers)) {
    if (name == legacy_name) {
      out.legacy = value;
    } else if (name == list_name) {
      out.organisations.clear();
      std::size_t start = 0;
      while (start <= value.size()) {
        const std::size_t dot = std::min(value.find('.', start), value.size());
        if (dot > start) out.organisations.push_back(value.substr(start, dot - start));
        start = dot + 1;
      }
    } else if (name.size() > prefix.size() && name.starts_with(prefix)) {
      const std::string_view organisation = name.substr(prefix.size());
      const bool known = std::any_of(out.entries.begin(), out.entries.end(),
                                     [&](const auto& entry) { return entry.first == organisation; });
      if (!known) out.entries.emplace_back(organisation, value);  // the first cookie of an organisation wins
    }
  }
  const auto rank = [&](std::string_view organisation) {
    const auto at = std::find(out.organisations.begin(), out.organisations.end(), organisation);
    return static_cast<std::size_t>(at - out.organisations.begin());  // unlisted: after every listed one
  };
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return out;
}

std::optional<SelectedSession> pick_session_cookie(const SessionCookies& cookies,
                                                   std::optional<std::string_view> preferred) {
  const auto entry_of = [&](std::string_view organisation) -> std::optional<SelectedSession> {
    for (const auto& [id, token] : cookies.entries)
      if (id == organisation) return SelectedSession{token, id};
    return std::nullopt;
  };
  if (preferred) {
    if (auto chosen = entry_of(*preferred)) return chosen;
  }
  if (!cookies.organisations.empty()) {
    if (auto chosen = entry_of(cookies.organisations.front())) return chosen;
  }
  if (cookies.legacy) return SelectedSession{*cookies.legacy, std::nullopt};
  if (cookies.entries.size() == 1) return SelectedSession{cookies.entries[0].second, cookies.entries[0].first};
  return std::nullopt;
}

std::optional<SelectedSession> select_session_cookie(const Headers& headers, bool secure_cookies) {
  return pick_session_cookie(session_cookies(headers, secure_cookies), organisation_header(headers));
}

}  // namespace rux::http
