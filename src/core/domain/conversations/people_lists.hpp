// The conversation lists that need people: the activity-ordered views of a space (a
// caller's direct and group conversations, the space's shared ones, those assigned to
// the caller, all but channel threads, a channel's threads, and every conversation of
// the caller narrowed to one peer), and the caller's conversations with one peer across
// every space of the organisation.
//
// The space views read three activity indexes (the caller's member entries, the space's
// conversations, a channel's threads), newest first, 50 entries at a time whatever the
// page size, and keep filtering until the page is full or the index is used up. A
// page's cursor is the inner cursor "<milliseconds>:<conversation id>" of its last
// conversation, so the next page resumes strictly after it.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/conversations/list.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking. One page of a view read from the activity indexes; `mentioned` and the
// run states are left to the caller. The titles are rendered for display.
[[nodiscard]] Result<ConversationList> list_conversations(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id,
                                                          const ConversationListRequest& request);

// Blocking. Every active, unarchived conversation of the caller in which `peer` takes
// part, in spaces the caller reads (and a person peer still belongs to), newest activity
// first; never paged.
[[nodiscard]] Result<ConversationList> list_my_conversations_with(const AppState& state, const Principal& caller,
                                                                  std::string_view organisation_id,
                                                                  std::string_view peer);

}  // namespace rux
