// UserRecord: one person of an organisation, as the user store keeps it, with its two
// nested records (the identity by which sign-in finds the person, the terms they
// accepted) and the search keys by which the organisation's user list finds them.
//
// Stored form: all 18 keys in the order below, `null` for no value; the array form may
// stop after `updated_at` (the last four fields have defaults), never earlier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/image_name.hpp"

namespace rux {

enum class UserRole { Owner, Admin, Member };
RUX_ENUM_SPELLINGS(UserRole, "owner", "admin", "member")

enum class UserStatus { Active, Invited, Deactivated };
RUX_ENUM_SPELLINGS(UserStatus, "active", "invited", "deactivated")

// A person's identity at the identity provider; both parts are also key columns.
struct UserIdentity {
  std::string issuer;
  std::string subject;
  friend bool operator==(const UserIdentity&, const UserIdentity&) = default;
};
constexpr auto describe(codec::Tag<UserIdentity>) {
  return codec::record("UserIdentity", codec::field("issuer", &UserIdentity::issuer),
                       codec::field("subject", &UserIdentity::subject));
}

// Accepted terms of service, of a person or an organisation.
struct TermsAcceptance {
  std::string version;
  Timestamp accepted_at;
  friend bool operator==(const TermsAcceptance&, const TermsAcceptance&) = default;
};
constexpr auto describe(codec::Tag<TermsAcceptance>) {
  return codec::record("TermsAcceptance", codec::field("version", &TermsAcceptance::version),
                       codec::field("accepted_at", &TermsAcceptance::accepted_at));
}

struct UserRecord {
  std::string id;
  std::string organisation_id;
  std::string email;        // as given, trimmed of surrounding white space
  std::string email_lower;  // `email` fully lower-cased: the lookup and page key
  std::string display_name;
  std::vector<std::string> search_prefixes;  // see search_prefixes() below
  UserRole role = UserRole::Member;
  UserStatus status = UserStatus::Invited;
  bool platform_admin = false;
  std::optional<std::string> avatar_url;
  std::optional<ImageName> avatar;  // in the image store's `avatars` folder
  std::optional<Timestamp> last_login_at;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<TermsAcceptance> terms;
  std::optional<UserIdentity> identity;  // none while an invitation is pending
  std::optional<std::string> locale;
  std::optional<Timestamp> invite_sent_at;

  friend bool operator==(const UserRecord&, const UserRecord&) = default;
};

constexpr auto describe(codec::Tag<UserRecord>) {
  using R = UserRecord;
  using codec::field;
  return codec::record("UserRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("email", &R::email), field("email_lower", &R::email_lower),
                       field("display_name", &R::display_name), field("search_prefixes", &R::search_prefixes),
                       field("role", &R::role), field("status", &R::status),
                       field("platform_admin", &R::platform_admin), field("avatar_url", &R::avatar_url),
                       field("avatar", &R::avatar).defaulted(), field("last_login_at", &R::last_login_at),
                       field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                       field("terms", &R::terms).defaulted(), field("identity", &R::identity).defaulted(),
                       field("locale", &R::locale).defaulted(),
                       field("invite_sent_at", &R::invite_sent_at).defaulted());
}

// Prefixes are cut at this many characters, and so is a search.
inline constexpr std::size_t kSearchPrefixChars = 32;

// The search keys of a person: the prefixes (1 to 32 characters, never bytes) of
// `email_lower`, of the lower-cased display name as a whole and of each of its words
// (runs between Unicode white space), sorted by bytes without duplicates.
[[nodiscard]] std::vector<std::string> search_prefixes(std::string_view email_lower, std::string_view display_name);

// Sets `email` (trimmed), `email_lower` and `display_name`, and computes the search
// keys again: every writer that changes the address or the name goes through here.
void set_user_email_and_name(UserRecord& user, std::string_view email, std::string_view display_name);

// What a search of an organisation's users matches against the keys: the search text
// lower-cased and cut to its first 32 characters.
[[nodiscard]] std::string user_search_key(std::string_view search);
[[nodiscard]] bool user_matches_search(const UserRecord& user, std::string_view search_key);

struct NewUser {
  std::string id;
  std::string organisation_id;
  std::string email;
  std::string display_name;
  UserRole role = UserRole::Member;
  std::optional<UserIdentity> identity;
};

// A new person: active when they come with an identity, invited otherwise; created and
// updated now; nothing else set.
[[nodiscard]] UserRecord new_user_record(NewUser user, Timestamp now);

}  // namespace rux
