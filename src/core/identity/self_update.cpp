#include "core/identity/self_update.hpp"

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/me.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/user_changes.hpp"
#include "core/store/user_store.hpp"

RUX_RECORD_CODEC(rux::UpdateMe)

namespace rux {
namespace {

std::optional<std::string> locale_text(const std::optional<Locale>& locale) {
  if (!locale) return std::nullopt;
  return std::string(enum_text(*locale));
}

Result<UserRecord> read_person(const AppState& state, const Principal& caller) {
  auto read = state.stores.users->get_user(caller.organisation_id(), caller.user_id());
  if (!read) return std::unexpected(store::store_error_to_app_error(std::move(read.error())));
  if (!*read) return std::unexpected(AppError::not_found("user"));
  return std::move(**read);
}

// Up to five read-change-write rounds. `change` edits the record read and answers the
// changed field names; none means nothing to write and the record read is the result.
template <class Change>
Result<UserRecord> change_person(const AppState& state, const Principal& caller, Change change) {
  for (int attempt = 0; attempt < kUserWriteAttempts; ++attempt) {
    auto read = read_person(state, caller);
    if (!read) return read;
    UserRecord changed = *read;
    std::vector<std::string> fields = change(changed);
    if (fields.empty()) return read;
    changed.updated_at = state.clock->now();
    const OutboxEvent event = user_updated_event(event_stamper(state), caller.user_id(), changed, std::move(fields));
    auto written = state.stores.users->update_user(*read, changed, std::span(&event, 1));
    if (written) return changed;
    if (is_user_changed_conflict(written.error())) continue;
    return std::unexpected(user_change_conflict_error(std::move(written.error())));
  }
  return std::unexpected(user_changed_error());
}

}  // namespace

Principal with_user(const Principal& caller, UserRecord user) {
  Principal out = caller;
  out.user = std::move(user);
  return out;
}

Result<void> update_identity_name(const AppState& state, const UserRecord& person, std::string_view name) {
  if (!person.identity || !state.identity->capabilities().user_management) return {};
  auto set = state.identity->set_user_name(person.identity->subject, name);
  if (set || set.error().kind == IdentityError::Kind::NotFound) return {};
  return std::unexpected(auth_error_to_app_error(set.error()));
}

Result<UserRecord> update_me(const AppState& state, const Principal& caller, const UpdateMe& body) {
  std::optional<std::string> new_name;
  bool name_sent_to_backend = false;
  if (body.display_name) {
    if (state.config->auth_mode == AuthMode::External) {
      return std::unexpected(AppError::make(422, "unsupported", "the identity provider manages your name"));
    }
    auto managed = scim_managed(state, caller.organisation_id(), caller.user_id());
    if (!managed) return std::unexpected(std::move(managed.error()));
    if (*managed) {
      return std::unexpected(
          AppError::make(409, "managed_by_scim", "your identity provider manages your name through SCIM"));
    }
    auto name = validate_text("display_name", *body.display_name, kDisplayNameMaxChars);
    if (!name) return std::unexpected(std::move(name.error()));
    if (*name != caller.user.display_name) {
      if (auto sent = update_identity_name(state, caller.user, *name); !sent) {
        return std::unexpected(std::move(sent.error()));
      }
      name_sent_to_backend = true;
    }
    new_name = std::move(*name);
  }

  const std::optional<std::string> wanted_locale = locale_text(body.locale.value);
  auto result = change_person(state, caller, [&](UserRecord& person) {
    std::vector<std::string> fields;
    if (new_name && *new_name != person.display_name) {
      set_user_email_and_name(person, person.email, *new_name);
      fields.emplace_back("display_name");
    }
    if (body.locale.present && wanted_locale != person.locale) {
      person.locale = wanted_locale;
      fields.emplace_back("locale");
    }
    return fields;
  });
  if (!result && name_sent_to_backend) {
    // The record kept the old name: so does the back end again. Its answer changes
    // nothing about the failure being reported.
    (void)update_identity_name(state, caller.user, caller.user.display_name);
  }
  return result;
}

Result<UserRecord> set_user_avatar(const AppState& state, const Principal& caller, std::optional<ImageName> image) {
  // A replaced picture stays stored for the e-mails already sent; retiring it is the
  // image service's, which reclaims it later.
  return change_person(state, caller, [&](UserRecord& person) {
    std::vector<std::string> fields;
    if (person.avatar != image) {
      person.avatar = image;
      fields.emplace_back("avatar");
    }
    return fields;
  });
}

Result<UserRecord> upload_avatar(const AppState& state, const Principal&, std::string_view body) {
  if (body.size() > kImageUploadMaxBytes) {
    boost::json::object details;
    details["max_bytes"] = kImageUploadMaxBytes;
    return std::unexpected(AppError::make(413, "image_too_large",
                                          "the image can be at most " + std::to_string(kImageUploadMaxBytes / 1024) +
                                              " KiB")
                               .with_details(std::move(details)));
  }
  if (state.config->auth_mode == AuthMode::Local) {
    return std::unexpected(
        AppError::make(422, "validation_failed", "this installation can't serve uploaded images by address"));
  }
  // Decoding, checking and storing images is the image service's, which this program
  // does not have yet.
  return std::unexpected(AppError::internal());
}

}  // namespace rux
