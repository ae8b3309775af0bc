#include "core/domain/users/user_view.hpp"

#include "base/ascii.hpp"
#include "base/unicode_text.hpp"
#include "core/domain/images/image_address.hpp"

namespace rux {

std::optional<Locale> read_stored_locale(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  const std::string code = ascii_lowercase(trim_white_space(*stored));
  if (code.size() != 2) return std::nullopt;
  return enum_from_text<Locale>(code);
}

User user_view(const UserRecord& record, const ServiceConfig& config, const std::optional<ScimLinkFacts>& link) {
  User view;
  view.id = record.id;
  view.organisation_id = record.organisation_id;
  view.email = record.email;
  view.display_name = record.display_name;
  view.role = record.role;
  view.status = record.status;
  if (record.avatar) {
    view.avatar_url = image_public_url(config, record.organisation_id, *record.avatar, ImageKind::Avatars);
  } else {
    view.avatar_url = record.avatar_url;
  }
  view.last_login_at = record.last_login_at;
  view.created_at = record.created_at;
  view.updated_at = record.updated_at;
  view.invite_sent_at = record.invite_sent_at;
  view.locale = read_stored_locale(record.locale);
  if (link) {
    view.scim_managed = true;
    view.deprovisioned_by_scim = record.status == UserStatus::Deactivated && link->deactivated_by_scim;
  }
  return view;
}

}  // namespace rux
