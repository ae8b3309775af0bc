#include "api/http/session_cookies.hpp"

#include <algorithm>

#include "api/http/cookies.hpp"
#include "api/http/header_values.hpp"
#include "core/app_state.hpp"
#include "core/store/session_store.hpp"
#include "records/session_record.hpp"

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


std::optional<std::string_view> find_cookie(const std::vector<std::pair<std::string_view, std::string_view>>& entries,
                                            std::string_view organisation_id) {
  for (const auto& [id, token] : entries)
    if (id == organisation_id) return token;
  return std::nullopt;
}

std::optional<std::string_view> login_flow_cookie(const Headers& headers, bool secure_cookies) {
  const std::string name = cookie_name(kLoginCookie, secure_cookies);
  for (const auto& [cookie, value] : request_cookies(headers))
    if (cookie == name) return value;
  const auto header = headers.find("rux-login-flow");
  if (!header || !is_visible_ascii(*header)) return std::nullopt;
  const std::string_view token = trim_ows(*header);
  if (token.empty()) return std::nullopt;
  return token;
}

bool is_cookie_safe_id(std::string_view organisation_id) noexcept {
  if (organisation_id.empty()) return false;
  for (const char c : organisation_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> session_cookie_set(bool secure_cookies, std::string_view organisation_id, std::string_view token,
                                       std::int64_t max_age_seconds) {
  if (!is_cookie_safe_id(organisation_id)) return std::unexpected(AppError::internal());
  return set_cookie_header(cookie_name(session_cookie_base(organisation_id), secure_cookies), token, secure_cookies,
                           max_age_seconds);
}

Result<std::string> session_cookie_clear(bool secure_cookies, std::optional<std::string_view> organisation_id) {
  if (!organisation_id) return set_cookie_header(cookie_name(kSessionCookie, secure_cookies), "", secure_cookies, 0);
  return session_cookie_set(secure_cookies, *organisation_id, "", 0);
}

std::string organisation_cookie(bool secure_cookies, std::span<const std::string_view> ids) {
  std::string value;
  for (const std::string_view id : ids) {
    if (!is_cookie_safe_id(id)) continue;
    if (!value.empty()) value += '.';
    value += id;
  }
  // A joined list of safe ids and a fixed name cannot be refused.
  return *set_cookie_header(cookie_name(kOrganisationsCookie, secure_cookies), value, secure_cookies,
                            value.empty() ? 0 : kOrganisationsCookieSeconds);
}

std::string organisation_cookie_for(const SessionCookies& cookies, bool secure_cookies,
                                    std::span<const std::string_view> wanted) {
  std::vector<std::string_view> kept;
  for (const std::string_view id : wanted)
    if (find_cookie(cookies.entries, id)) kept.push_back(id);
  return organisation_cookie(secure_cookies, kept);
}

Result<std::vector<std::string>> issue_session_cookies(const AppState& state, const Headers& headers,
                                                       std::string_view organisation_id, std::string_view token,
                                                       std::int64_t minutes) {
  constexpr std::size_t kOtherSessionsKept = 9;
  const bool secure = state.config->secure_cookies;
  const SessionCookies cookies = session_cookies(headers, secure);
  const auto end_session = [&](std::string_view old_token) {
    (void)state.stores.sessions->delete_session(session_token_hash(old_token));
  };

  if (const auto replaced = find_cookie(cookies.entries, organisation_id)) end_session(*replaced);
  // A cookie whose organisation id is not cookie-safe was never written by this
  // service; it is neither listed nor cleared, so its name never reaches an answer.
  std::vector<std::pair<std::string_view, std::string_view>> others;
  for (const auto& entry : cookies.entries)
    if (entry.first != organisation_id && is_cookie_safe_id(entry.first)) others.push_back(entry);

  std::vector<std::string> out;
  std::vector<std::string_view> listed{organisation_id};
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i < kOtherSessionsKept) {
      listed.push_back(others[i].first);
      continue;
    }
    end_session(others[i].second);
    auto cleared = session_cookie_clear(secure, others[i].first);
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    out.push_back(std::move(*cleared));
  }
  auto set = session_cookie_set(secure, organisation_id, token, minutes * 60);
  if (!set) return std::unexpected(std::move(set.error()));
  out.push_back(std::move(*set));
  out.push_back(organisation_cookie(secure, listed));
  return out;
}

void set_cookies(Headers& headers, std::span<const std::string> values) {
  for (const std::string& value : values) headers.add("set-cookie", value);
}

}  // namespace rux::http
