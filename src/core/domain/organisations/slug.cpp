#include "core/domain/organisations/slug.hpp"

#include <algorithm>
#include <array>

#include "base/unicode_text.hpp"

namespace rux {
namespace {

constexpr std::string_view kInvalidSlugMessage =
    "slug must be 3-40 lowercase letters, digits or '-', not starting or ending with '-'";

constexpr std::array<std::string_view, 50> kReservedSlugs = {
    "about",   "account", "accounts", "organisation", "organisations", "admin",    "administrator", "api",
    "app",     "apps",    "assets",   "auth",         "billing",       "blog",     "cdn",           "dashboard",
    "dev",     "docs",    "help",     "home",         "internal",      "rux",      "legal",         "login",
    "logout",  "mail",    "new",      "oauth",        "page",          "pricing",  "privacy",       "public",
    "register", "root",   "security", "settings",     "signin",        "signup",   "sso",           "staging",
    "static",  "status",  "support",  "system",       "team",          "terms",    "test",          "user",
    "users",   "www"};

}  // namespace

AppError slug_error(SlugProblem problem) {
  switch (problem) {
    case SlugProblem::Taken:
      return AppError::make(409, "slug_taken", "an organisation with this slug already exists");
    case SlugProblem::Reserved: return AppError::make(422, "slug_reserved", "this slug is reserved");
    case SlugProblem::Invalid: break;
  }
  return AppError::make(422, "invalid_slug", kInvalidSlugMessage);
}

std::string normalise_slug(std::string_view wanted) { return to_lower_full(trim_white_space(wanted)); }

bool slug_syntax_ok(std::string_view slug) noexcept {
  if (slug.size() < 3 || slug.size() > 40) return false;
  if (slug.front() == '-' || slug.back() == '-') return false;
  return std::all_of(slug.begin(), slug.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_reserved_slug(std::string_view slug) noexcept {
  return std::find(kReservedSlugs.begin(), kReservedSlugs.end(), slug) != kReservedSlugs.end();
}

}  // namespace rux
