// listUsers: an organisation's people, by lower-cased e-mail address then id, for any
// member of the organisation. `q` finds a person by the start of their address, of
// their whole name or of any word of it, in any letter case (the record's
// search_prefixes, records/user_record.hpp); a query longer than 32 characters counts
// as its first 32. `next_cursor` is null on the last page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/users/user_view.hpp"

namespace rux {

struct AppState;
struct Principal;

struct UserPage {
  std::vector<User> items;
  std::optional<std::string> next_cursor;  // null on the last page
};
constexpr auto describe(codec::Tag<UserPage>) {
  return codec::record("UserPage", codec::field("items", &UserPage::items),
                       codec::field("next_cursor", &UserPage::next_cursor));
}

// Blocking: the organisation, one page of people and, where SCIM links are stored, one
// link per person.
[[nodiscard]] Result<UserPage> list_users_page(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::optional<std::string_view> q,
                                               std::optional<std::int32_t> limit,
                                               std::optional<std::string_view> cursor);

}  // namespace rux
