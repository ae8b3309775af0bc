#include "core/domain/users/user_list.hpp"

#include "base/page_cursor.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation.hpp"
#include "core/domain/spaces/space_list.hpp"
#include "core/identity/principal.hpp"
#include "core/store/user_store.hpp"

namespace rux {

Result<UserPage> list_users_page(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                 std::optional<std::string_view> q, std::optional<std::int32_t> limit,
                                 std::optional<std::string_view> cursor) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  if (auto organisation = load_organisation(state, organisation_id); !organisation)
    return std::unexpected(std::move(organisation.error()));
  auto page_request = parse_page_request(limit, cursor);
  if (!page_request) return std::unexpected(std::move(page_request.error()));
  const std::optional<std::string_view> filter = q && !q->empty() ? q : std::nullopt;

  auto page = state.stores.users->list_users(organisation_id, filter, *page_request);
  if (!page) return std::unexpected(store::store_error_to_app_error(std::move(page.error())));
  // Each person's SCIM link is looked up here once SCIM links are stored; without one
  // both SCIM flags are false.
  UserPage out;
  out.items.reserve(page->items.size());
  for (const UserRecord& record : page->items) out.items.push_back(user_view(record, *state.config));
  if (page->next_cursor) out.next_cursor = encode_cursor(*page->next_cursor);
  return out;
}

}  // namespace rux
