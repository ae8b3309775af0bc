#include "core/domain/conversations/people_lists.hpp"

#include <algorithm>
#include <map>

#include "base/page_cursor.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "core/store/activity_cursor.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {

using conversations_detail::from_store;

namespace {

constexpr std::uint32_t kIndexPage = 50;

struct IndexEntry {
  std::string conversation_id;
  Timestamp at;
};

struct IndexPage {
  std::vector<IndexEntry> entries;
  bool more = false;
};

Result<IndexPage> index_page(const AppState& state, const Principal& caller, std::string_view organisation_id,
                             std::string_view workspace_id, const ConversationListRequest& request,
                             const std::optional<std::string>& cursor) {
  const store::PageRequest page{cursor, kIndexPage};
  IndexPage out;
  const auto take = [&](auto result) -> Result<void> {
    auto listed = from_store(std::move(result));
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (const auto& row : listed->items) out.entries.push_back(IndexEntry{row.conversation_id, row.last_message_at});
    out.more = listed->next_cursor.has_value();
    return {};
  };
  Result<void> taken;
  if (request.view == ConversationListView::Shared)
    taken = take(state.stores.conversation_people->list_space_conversations_by_activity(organisation_id, workspace_id, page));
  else if (request.view == ConversationListView::Channel && request.channel_id)
    taken = take(state.stores.channels->list_channel_conversations(organisation_id, *request.channel_id, page));
  else
    taken = take(state.stores.conversation_people->list_member_entries(organisation_id, workspace_id, caller.user_id(), page));
  if (!taken) return std::unexpected(std::move(taken.error()));
  return out;
}

bool matches_view(const ConversationListRequest& request, const ConversationRecord& record,
                  const ConversationPeople& people, std::string_view caller_key) {
  const MemberEntryKind kind = conversation_kind(people);
  switch (request.view) {
    case ConversationListView::Mine: return true;
    case ConversationListView::Direct: return kind == MemberEntryKind::Direct;
    case ConversationListView::Groups: return kind == MemberEntryKind::Group;
    case ConversationListView::Shared: return kind == MemberEntryKind::Shared;
    case ConversationListView::Private: return kind != MemberEntryKind::Channel;
    case ConversationListView::Assigned: return record.assignee == caller_key;
    case ConversationListView::Channel: return record.channel_id == request.channel_id;
  }
  return false;
}

bool peer_takes_part(const ConversationPeople& people, std::string_view peer) {
  return std::any_of(people.participants.begin(), people.participants.end(), [&](const ParticipantRecord& p) {
    return p.state == ParticipantState::Active && participant_key(p) == peer;
  });
}

std::optional<Timestamp> own_archive_mark(const ConversationPeople& people, std::string_view user_id) {
  for (const ParticipantRecord& p : people.participants)
    if (p.participant_type == ParticipantType::User && p.state == ParticipantState::Active && p.id == user_id)
      return p.archived_at;
  return std::nullopt;
}

Result<bool> title_matches(const AppState& state, std::string_view organisation_id, const std::string& title,
                           std::string_view needle) {
  auto names = conversations::resolve_mention_names(state, organisation_id, title);
  if (!names) return std::unexpected(std::move(names.error()));
  const conversations::PreviewContext context{{}, &*names, false};
  return to_lower_full(conversations::message_preview_text(title, context)).find(needle) != std::string::npos;
}

}  // namespace

Result<ConversationList> list_conversations(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            const ConversationListRequest& request) {
  // 1-3.
  const std::string needle = request.q ? to_lower_full(trim_white_space(*request.q)) : std::string();
  const std::string caller_key = "user:" + caller.user_id();
  ConversationList list;
  std::optional<std::string> running = request.page.cursor;
  ChannelCache cache;
  const bool ignore_archive =
      request.view == ConversationListView::Channel || (!needle.empty() && !request.archived);

  for (;;) {
    // 4.
    auto page = index_page(state, caller, organisation_id, workspace_id, request, running);
    if (!page) return std::unexpected(std::move(page.error()));
    // 5.
    for (std::size_t i = 0; i < page->entries.size(); ++i) {
      const IndexEntry& entry = page->entries[i];
      running = store::format_activity_cursor(entry.at, entry.conversation_id);
      auto record = from_store(state.stores.conversations->get_conversation(organisation_id, entry.conversation_id));
      if (!record) return std::unexpected(std::move(record.error()));
      if (!*record || (*record)->workspace_id != workspace_id) continue;
      const ConversationRecord& conversation = **record;
      auto people = load_participants(state, conversation, cache);
      if (!people) return std::unexpected(std::move(people.error()));
      if (!principal_may_read(caller, *people)) continue;
      if (!matches_view(request, conversation, *people, caller_key)) continue;
      if (request.peer && !peer_takes_part(*people, *request.peer)) continue;
      if (!needle.empty()) {
        auto found = title_matches(state, organisation_id, conversation.title, needle);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) continue;
      }
      if (!ignore_archive && own_archive_mark(*people, caller.user_id()).has_value() != request.archived) continue;
      list.items.push_back(conversation_view_for(caller, conversation, *people));
      if (list.items.size() == request.page.limit) {
        if (i + 1 < page->entries.size() || page->more) list.next_cursor = encode_cursor(*running);
        break;
      }
    }
    // 6.
    if (list.items.size() == request.page.limit || !page->more || page->entries.empty()) break;
  }
  // 8.
  if (auto titled = conversation_preview(state, organisation_id, list.items); !titled)
    return std::unexpected(std::move(titled.error()));
  return list;
}

Result<ConversationList> list_my_conversations_with(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view peer) {
  // 2-5.
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  if (auto people_reach = api_keys_never_reach_people_check(caller); !people_reach)
    return std::unexpected(std::move(people_reach.error()));
  if (auto same = ensure_organisation_match(caller, organisation_id); !same)
    return std::unexpected(std::move(same.error()));
  const auto parsed = parse_participant_key(peer);
  if (!parsed)
    return std::unexpected(AppError::make(422, "validation_failed",
                                          "peer must be a participant key (`user:<id>` or `agent:<id>`)"));

  // 6-7.
  auto participations =
      from_store(state.stores.conversation_people->list_user_participations(organisation_id, caller.user_id()));
  if (!participations) return std::unexpected(std::move(participations.error()));
  std::map<std::string, bool, std::less<>> verdicts;
  ConversationList list;
  for (const store::UserParticipation& participation : *participations) {
    if (participation.state != ParticipantState::Active) continue;
    auto verdict = verdicts.find(participation.workspace_id);
    if (verdict == verdicts.end()) {
      bool yes = authorize_workspace(state, caller, organisation_id, participation.workspace_id,
                                     WorkspaceAction::ReadContent)
                     .has_value();
      if (yes && parsed->type == ParticipantType::User) {
        auto member = from_store(state.stores.workspaces->get_member(organisation_id, participation.workspace_id, parsed->id));
        if (!member) return std::unexpected(std::move(member.error()));
        yes = *member && (*member)->member_type == MemberType::User;
      }
      verdict = verdicts.emplace(participation.workspace_id, yes).first;
    }
    if (!verdict->second) continue;
    auto record = from_store(state.stores.conversations->get_conversation(organisation_id, participation.conversation_id));
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) continue;
    ChannelCache cache;
    auto people = load_participants(state, **record, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    if (!is_active_user_participant(people->participants, caller.user_id())) continue;
    if (!peer_takes_part(*people, peer)) continue;
    if (own_archive_mark(*people, caller.user_id())) continue;
    if (!principal_may_read(caller, *people)) continue;
    list.items.push_back(conversation_view_for(caller, **record, *people));
  }

  // 8-11.
  std::stable_sort(list.items.begin(), list.items.end(), [](const ConversationView& a, const ConversationView& b) {
    return b.last_message_at.value_or(b.created_at) < a.last_message_at.value_or(a.created_at);
  });
  fill_run_states(state, caller, list.items);
  if (auto titled = conversation_preview(state, organisation_id, list.items); !titled)
    return std::unexpected(std::move(titled.error()));
  return list;
}

}  // namespace rux
