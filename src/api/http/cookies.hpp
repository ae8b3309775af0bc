// Cookies: the one Set-Cookie builder behind every cookie the API sets, the names of
// the API's cookies, and the reader of a request's `cookie` headers.
//
// Every cookie is HttpOnly, SameSite=Lax, Path=/ and lives Max-Age seconds; it is
// Secure when the service runs with `secure_cookies`, and then its name carries the
// `__Host-` prefix (browsers keep such a cookie only when it is Secure, on Path=/ and
// without Domain). A cookie is cleared by writing it empty with Max-Age 0.
//
// Names and values go out as they are, without encoding. Callers pass identifiers,
// tokens and sealed values, but the builder does not take that on trust: a value with
// `;` or a control character (CR, LF above all) would end the cookie or the header
// early and let text of the caller's choosing in, so it is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"

namespace rux::http {

class Headers;

// The base names; `cookie_name` gives the name in use.
inline constexpr std::string_view kSessionCookie = "rux_session";  // + "_" + organisation id; bare: the older one
inline constexpr std::string_view kOrganisationsCookie = "rux_org";
inline constexpr std::string_view kLoginCookie = "rux_login";
inline constexpr std::string_view kAppSignInCookie = "rux_app_sign_in";
inline constexpr std::string_view kChatFlowCookie = "rux_chat_flow";
inline constexpr std::string_view kHostPrefix = "__Host-";

inline constexpr std::int64_t kOrganisationsCookieSeconds = 2'592'000;  // 30 days
inline constexpr std::int64_t kLoginCookieSeconds = 900;
inline constexpr std::int64_t kAppSignInCookieSeconds = 600;
inline constexpr std::int64_t kChatFlowCookieSeconds = 600;

// `base` with the `__Host-` prefix when `secure`, else `base` itself.
[[nodiscard]] std::string cookie_name(std::string_view base, bool secure);
// The base name of an organisation's session cookie: "rux_session_<organisation_id>".
[[nodiscard]] std::string session_cookie_base(std::string_view organisation_id);

// "name=value; HttpOnly; SameSite=Lax[; Secure]; Path=/; Max-Age=seconds". 500
// `internal` when the name is empty or holds a control character, a space, `;`, `=` or
// `,`, or the value holds a control character or `;`.
[[nodiscard]] Result<std::string> set_cookie_header(std::string_view name, std::string_view value, bool secure,
                                                    std::int64_t max_age_seconds);

// The cookies of a request, as name and value views over its headers: every `cookie`
// header in order, a value holding anything but tabs and visible ASCII skipped whole,
// each split at `;` into name=value pairs trimmed of blanks; a pair without `=` or
// with an empty name is skipped.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> request_cookies(const Headers& headers);

}  // namespace rux::http
