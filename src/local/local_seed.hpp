// The Local organisation as a start-up finds or makes it: the organisation `local`,
// its one owner (the person at the keyboard, with the identity issuer `local`) and its
// default space. Everything here is idempotent: a second start finds what the first
// made and adds nothing twice. Blocking: each step is one or two store calls.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "records/enums.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {
struct AppState;
}

namespace rux::local {

inline constexpr std::string_view kLocalSlug = "local";
inline constexpr std::string_view kLocalName = "Local";
// The identity issuer of the Local owner: it tells the owner apart from anyone else.
inline constexpr std::string_view kLocalIssuer = "local";
// The owner's address: the same on every installation, in a domain reserved never to
// receive mail.
inline constexpr std::string_view kLocalOwnerEmail = "owner@local.invalid";
inline constexpr std::string_view kNoOwner = "the Local organisation has no owner";

// An environment variable's value as set (any bytes), or none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
[[nodiscard]] EnvLookup process_environment();

// `USER` when set and not blank after trimming white space, else `USERNAME` under the
// same rule, else "Me"; a value that is not valid UTF-8 counts as unset. The name is
// kept as given, untrimmed.
[[nodiscard]] std::string local_owner_display_name(const EnvLookup& env);

// The default space's name in the organisation's default locale ("General" without one).
[[nodiscard]] std::string_view default_space_name(std::optional<Locale> locale);

struct LocalOrganisation {
  OrganisationRecord organisation;
  UserRecord owner;
};

// Errors are the cause texts a failed start reports.
template <class T>
using SeedResult = std::expected<T, std::string>;

// The organisation with slug `local` and its owner (the first user whose identity issuer
// is `local`), with the default space ensured; none when the organisation does not
// exist. An organisation without such a user fails with kNoOwner.
[[nodiscard]] SeedResult<std::optional<LocalOrganisation>> find_local_organisation(AppState& state);

// Creates the organisation and its owner in one write with their two events, then
// ensures the default space.
[[nodiscard]] SeedResult<LocalOrganisation> create_local_organisation(AppState& state, const EnvLookup& env);

// A member the default space must have.
struct SpaceMember {
  std::string user_id;
  WorkspaceRole role = WorkspaceRole::Viewer;
};

// The organisation's default space, made when missing (named after the organisation's
// default locale, colour `green`, with `members`), or given the requested members it
// lacks. A taken name is tried again as "<name> (2)" up to "<name> (20)". A missing
// organisation answers 404 `not_found` "organisation not found"; store failures answer
// as store_error_to_app_error maps them.
[[nodiscard]] Result<std::string> ensure_default_space(AppState& state, std::string_view organisation_id,
                                                       std::span<const SpaceMember> members);

}  // namespace rux::local
