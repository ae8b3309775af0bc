// The list of chats a person sees in a space, a page at a time.
//
// The default view (`mine`) lists the caller's own chats of the space: pinned ones
// first, then newest first (conversation ids are time-ordered). A page cursor carries
// the list key of the page's last chat, "<0 pinned | 1 not>:<id>", so a listing
// resumes after that position even when the chat has since changed or gone. Every
// other view needs conversations with people; while they are off it answers 404
// "conversation people not found".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/views.hpp"
#include "core/store/page.hpp"

namespace rux {

struct AppState;
struct Principal;

enum class ConversationListView { Mine, Direct, Groups, Shared, Assigned, Channel, Private };
RUX_ENUM_SPELLINGS(ConversationListView, "mine", "direct", "groups", "shared", "assigned", "channel", "private")

struct ConversationListRequest {
  store::PageRequest page = {};  // the cursor already decoded into a list key
  ConversationListView view = ConversationListView::Mine;
  std::optional<std::string> q = {};
  std::optional<std::string> peer = {};
  std::optional<std::string> channel_id = {};
  bool archived = false;
};

struct ConversationList {
  std::vector<ConversationView> items;
  std::optional<std::string> next_cursor;
};
constexpr auto describe(codec::Tag<ConversationList>) {
  using R = ConversationList;
  return codec::record("ConversationList", codec::field("items", &R::items),
                       codec::field("next_cursor", &R::next_cursor).defaulted().omit_if_none());
}

// A list key: the pinned digit and the id; parse_list_key gives none for a text whose
// part before the first ':' is not "0" or "1".
struct ListKey {
  char digit = '1';
  std::string id;
};
[[nodiscard]] std::string format_list_key(bool pinned, std::string_view id);
[[nodiscard]] std::optional<ListKey> parse_list_key(std::string_view text);

// Blocking. Sets `mentioned` on the views where it was set (the caller takes part): true
// when one of the caller's latest 100 mentions in the organisation lies in that
// conversation after the caller last read it (or joined, never having read it). Nothing
// for an API key.
[[nodiscard]] Result<void> mark_mentioned(const AppState& state, const Principal& caller,
                                          std::span<ConversationView> views);

// Blocking. Each view's title as a list shows it: plain text, mention links as the
// current names, the names resolved once for the whole list.
[[nodiscard]] Result<void> conversation_preview(const AppState& state, std::string_view organisation_id,
                                                std::span<ConversationView> views);

// Blocking. One page of the caller's conversations of the space.
[[nodiscard]] Result<ConversationList> list_conversations_page(const AppState& state, const Principal& caller,
                                                               std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               const ConversationListRequest& request);

}  // namespace rux
