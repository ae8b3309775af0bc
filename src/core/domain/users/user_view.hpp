// The `User` view: a person as every user route and the signed-in person's page show
// them. The SCIM keys come from the person's SCIM link when the caller looked it up;
// a newly created person is shown without one (both false).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/user_record.hpp"

namespace rux {

struct ServiceConfig;

struct User {
  std::string id;
  std::string organisation_id;
  std::string email;
  std::string display_name;
  UserRole role = UserRole::Member;
  UserStatus status = UserStatus::Active;
  std::optional<std::string> avatar_url;        // left out when none
  std::optional<Timestamp> last_login_at;       // left out when never
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> invite_sent_at;      // left out when none
  std::optional<Locale> locale;                 // null: the organisation's default
  bool scim_managed = false;
  bool deprovisioned_by_scim = false;
};

constexpr auto describe(codec::Tag<User>) {
  using U = User;
  using codec::field;
  return codec::record("User", field("id", &U::id), field("organisation_id", &U::organisation_id),
                       field("email", &U::email), field("display_name", &U::display_name), field("role", &U::role),
                       field("status", &U::status), field("avatar_url", &U::avatar_url).omit_if_none(),
                       field("last_login_at", &U::last_login_at).omit_if_none(), field("created_at", &U::created_at),
                       field("updated_at", &U::updated_at),
                       field("invite_sent_at", &U::invite_sent_at).omit_if_none(), field("locale", &U::locale),
                       field("scim_managed", &U::scim_managed),
                       field("deprovisioned_by_scim", &U::deprovisioned_by_scim));
}

// What the users code reads of a person's SCIM link that has not ended.
struct ScimLinkFacts {
  bool deactivated_by_scim = false;
};

// A stored locale: trimmed, ASCII lower-cased, exactly one of the seven codes; any
// other text reads as none.
[[nodiscard]] std::optional<Locale> read_stored_locale(const std::optional<std::string>& stored);

// The view of `record`; `link` is the person's live SCIM link when one was found.
[[nodiscard]] User user_view(const UserRecord& record, const ServiceConfig& config,
                             const std::optional<ScimLinkFacts>& link = std::nullopt);

}  // namespace rux
