// The signed-in person changing their own record: their language and display name
// (PATCH /v1/me) and their picture (PUT and DELETE /v1/me/avatar). Each change is a
// read, compare and conditional write of the user record with one `user.updated`
// event, tried up to five times against concurrent writers; an unchanged value writes
// nothing and records no event.
//
// The name is shared with the identity back end: with an outside issuer it is the
// issuer's (refused here), SCIM-managed people are refused too, and a back end that
// manages users gets the new name first and its old name back should the record then
// fail to be written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/patch_field.hpp"
#include "base/record_codec.hpp"
#include "records/enums.hpp"
#include "records/image_name.hpp"
#include "records/user_record.hpp"

namespace rux {

struct AppState;
struct Principal;

struct UpdateMe {
  PatchField<Locale> locale;  // absent: unchanged; null: the organisation's default
  std::optional<std::string> display_name;
};

constexpr auto describe(codec::Tag<UpdateMe>) {
  return codec::record("UpdateMe", codec::field("locale", &UpdateMe::locale).defaulted(),
                       codec::field("display_name", &UpdateMe::display_name).defaulted())
      .deny_unknown_keys();
}

inline constexpr std::size_t kDisplayNameMaxChars = 80;
inline constexpr std::size_t kImageUploadMaxBytes = 524288;

// The person's record after the change.
[[nodiscard]] Result<UserRecord> update_me(const AppState& state, const Principal& caller, const UpdateMe& body);

// Writes the person's new name at the identity back end when it manages users and the
// person has an identity link; a not-found answer counts as done.
[[nodiscard]] Result<void> update_identity_name(const AppState& state, const UserRecord& person,
                                                std::string_view name);

// Sets (or, with none, removes) the person's uploaded picture; the record after it.
[[nodiscard]] Result<UserRecord> set_user_avatar(const AppState& state, const Principal& caller,
                                                 std::optional<ImageName> image);

// An uploaded picture: the size check (413 `image_too_large` past 512 KiB), then the
// image service. An installation in auth mode `local` serves no uploaded image by
// address and refuses before decoding anything.
[[nodiscard]] Result<UserRecord> upload_avatar(const AppState& state, const Principal& caller, std::string_view body);

// The principal with its user record replaced, for answers built after a change.
[[nodiscard]] Principal with_user(const Principal& caller, UserRecord user);

}  // namespace rux
