#include "core/domain/conversations/list.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/page_cursor.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/channels_access.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/people_lists.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/stores.hpp"

namespace rux {

using conversations_detail::from_store;

std::string format_list_key(bool pinned, std::string_view id) {
  std::string key(pinned ? "0:" : "1:");
  key.append(id);
  return key;
}

std::optional<ListKey> parse_list_key(std::string_view text) {
  const auto colon = text.find(':');
  if (colon != 1 || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  return ListKey{text[0], std::string(text.substr(2))};
}

namespace {

AppError people_views_closed() { return AppError::not_found("conversation people"); }

Result<bool> archived_by(const AppState& state, const Principal& caller, std::string_view conversation_id) {
  auto participant = from_store(state.stores.conversation_people->get_participant(
      caller.organisation_id(), conversation_id, "user:" + caller.user_id()));
  if (!participant) return std::unexpected(std::move(participant.error()));
  return *participant && (*participant)->archived_at.has_value();
}

// A chat that made the page.
struct Kept {
  store::ConversationSummary summary;  // its place in the list
  ConversationRecord record;
};

// Adds the chat to the page unless the archive filter is on and the caller's archive
// state differs from the one asked for.
Result<void> keep(const AppState& state, const Principal& caller, const ConversationListRequest& request,
                  bool archive_filter, ConversationRecord record, std::vector<Kept>& kept) {
  if (archive_filter) {
    auto archived = archived_by(state, caller, record.id);
    if (!archived) return std::unexpected(std::move(archived.error()));
    if (*archived != request.archived) return {};
  }
  store::ConversationSummary summary{record.id, record.title, record.pinned};
  kept.push_back(Kept{std::move(summary), std::move(record)});
  return {};
}

// With a search text: every chat of the space, in list order, is matched by its title.
Result<std::vector<Kept>> searched(const AppState& state, const Principal& caller, std::string_view workspace_id,
                                   const ConversationListRequest& request, std::string_view q, bool archive_filter,
                                   std::size_t n) {
  const std::string& org = caller.organisation_id();
  std::optional<store::ConversationListAfter> after;
  if (request.page.cursor) {
    if (const auto key = parse_list_key(*request.page.cursor))
      after = store::ConversationListAfter{key->digit == '0', key->id};
  }
  auto listed = from_store(state.stores.conversations->list_space_conversations_pinned_first(
      org, workspace_id, caller.user_id(), after, std::numeric_limits<std::uint32_t>::max()));
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::string titles;
  for (const auto& c : *listed) {
    titles += c.title;
    titles += '\n';
  }
  auto names = conversations::resolve_mention_names(state, org, titles);
  if (!names) return std::unexpected(std::move(names.error()));
  const conversations::PreviewContext context{{}, &*names, false};
  const std::string needle = to_lower_full(q);
  std::vector<Kept> kept;
  for (ConversationRecord& record : *listed) {
    if (kept.size() == n) break;
    if (to_lower_full(conversations::message_preview_text(record.title, context)).find(needle) == std::string::npos)
      continue;
    if (auto added = keep(state, caller, request, archive_filter, std::move(record), kept); !added)
      return std::unexpected(std::move(added.error()));
  }
  return kept;
}

// Without one: the store gives the chats in list order from the cursor's position on,
// a page of n at a time, so a page costs the same wherever it lies.
Result<std::vector<Kept>> in_list_order(const AppState& state, const Principal& caller, std::string_view workspace_id,
                                        const ConversationListRequest& request, bool archive_filter, std::size_t n) {
  std::optional<store::ConversationListAfter> after;
  if (request.page.cursor) {
    if (const auto key = parse_list_key(*request.page.cursor))
      after = store::ConversationListAfter{key->digit == '0', key->id};
  }
  std::vector<Kept> kept;
  while (kept.size() < n) {
    auto page = from_store(state.stores.conversations->list_space_conversations_pinned_first(
        caller.organisation_id(), workspace_id, caller.user_id(), after, static_cast<std::uint32_t>(n)));
    if (!page) return std::unexpected(std::move(page.error()));
    const bool more = page->size() == n;
    if (more) after = store::ConversationListAfter{page->back().pinned, page->back().id};  // before the rows move
    for (ConversationRecord& record : *page) {
      if (kept.size() == n) break;
      if (auto added = keep(state, caller, request, archive_filter, std::move(record), kept); !added)
        return std::unexpected(std::move(added.error()));
    }
    if (!more) break;
  }
  return kept;
}

Result<ConversationList> default_listing(const AppState& state, const Principal& caller, std::string_view workspace_id,
                                         const ConversationListRequest& request, bool people_on) {
  const std::string_view q = request.q ? trim_white_space(*request.q) : std::string_view();
  const std::size_t n = static_cast<std::size_t>(request.page.limit) + 1;
  const bool archive_filter = people_on && (request.archived || q.empty());
  auto kept = q.empty() ? in_list_order(state, caller, workspace_id, request, archive_filter, n)
                        : searched(state, caller, workspace_id, request, q, archive_filter, n);
  if (!kept) return std::unexpected(std::move(kept.error()));

  ConversationList list;
  if (kept->size() > request.page.limit) {
    const auto& last = (*kept)[request.page.limit - 1].summary;
    list.next_cursor = encode_cursor(format_list_key(last.pinned, last.id));
    kept->resize(request.page.limit);
  }
  for (Kept& k : *kept) {
    if (!people_on) {
      list.items.push_back(conversation_view(k.record));
      continue;
    }
    auto people = check_conversation_read_access(state, caller, k.record);
    if (!people) {
      if (people.error().status == 404) continue;  // not readable: left out of the page
      return std::unexpected(std::move(people.error()));
    }
    list.items.push_back(*people ? conversation_view_for(caller, k.record, **people) : conversation_view(k.record));
  }
  if (people_on) {
    if (auto marked = mark_mentioned(state, caller, list.items); !marked) return std::unexpected(std::move(marked.error()));
  }
  fill_run_states(state, caller, list.items);
  if (auto titled = conversation_preview(state, caller.organisation_id(), list.items); !titled)
    return std::unexpected(std::move(titled.error()));
  return list;
}

// The views read from the activity indexes, with the caller's mention flags.
Result<ConversationList> people_view_page(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id, std::string_view workspace_id,
                                          const ConversationListRequest& request) {
  auto list = list_conversations(state, caller, organisation_id, workspace_id, request);
  if (!list) return list;
  if (auto marked = mark_mentioned(state, caller, list->items); !marked) return std::unexpected(std::move(marked.error()));
  return list;
}

}  // namespace

Result<void> mark_mentioned(const AppState& state, const Principal& caller, std::span<ConversationView> views) {
  if (views.empty() || is_key_principal(caller)) return {};
  const std::string& org = caller.organisation_id();
  auto mentions = from_store(
      state.stores.conversation_people->list_mentions(org, caller.user_id(), store::PageRequest{std::nullopt, 100}));
  if (!mentions) return std::unexpected(std::move(mentions.error()));
  const std::string key = "user:" + caller.user_id();
  for (ConversationView& view : views) {
    if (!view.mentioned) continue;  // the caller does not take part
    std::optional<Timestamp> latest;
    for (const auto& m : mentions->items)
      if (m.conversation_id == view.id && (!latest || *latest < m.mentioned_at)) latest = m.mentioned_at;
    if (!latest) continue;
    auto participant = from_store(state.stores.conversation_people->get_participant(org, view.id, key));
    if (!participant) return std::unexpected(std::move(participant.error()));
    if (*participant) view.mentioned = (*participant)->last_read_at.value_or((*participant)->joined_at) < *latest;
  }
  return {};
}

Result<void> conversation_preview(const AppState& state, std::string_view organisation_id,
                                  std::span<ConversationView> views) {
  if (views.empty()) return {};
  std::string titles;
  for (const ConversationView& view : views) {
    titles += view.title;
    titles += '\n';
  }
  auto names = conversations::resolve_mention_names(state, organisation_id, titles);
  if (!names) return std::unexpected(std::move(names.error()));
  const conversations::PreviewContext context{{}, &*names, false};
  for (ConversationView& view : views) view.title = conversations::message_preview_text(view.title, context);
  return {};
}

Result<ConversationList> list_conversations_page(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 const ConversationListRequest& request) {
  if (auto same = ensure_organisation_match(caller, organisation_id); !same)
    return std::unexpected(std::move(same.error()));
  if (request.view == ConversationListView::Channel && request.channel_id) {
    // A channel's threads: only of a channel whose content the caller may read. Listing
    // the threads themselves is not served yet.
    auto channel = load_readable_channel(state, caller, organisation_id, workspace_id, *request.channel_id);
    if (!channel) return std::unexpected(std::move(channel.error()));
    return people_view_page(state, caller, organisation_id, workspace_id, request);
  }
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent);
      !access)
    return std::unexpected(std::move(access.error()));
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  const bool mine = request.view == ConversationListView::Mine;
  if (!mine || request.peer || request.archived) {
    if (!*gate) return std::unexpected(people_views_closed());
    if (request.view == ConversationListView::Channel && !request.channel_id)
      return std::unexpected(AppError::make(422, "validation_failed", "view=channel lists the threads of `channel_id`"));
    if (!mine || request.peer) return people_view_page(state, caller, organisation_id, workspace_id, request);
  }
  return default_listing(state, caller, workspace_id, request, *gate);
}

}  // namespace rux
