#include "core/domain/placeholders/handover.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "core/app_state.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/branch_walk.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/domain/placeholders/placeholders.hpp"
#include "core/events/record_events.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/user_record.hpp"

namespace rux::placeholders {
namespace {

using store::ConversationMessageRef;

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }
AppError internal() { return AppError::make(500, "internal", "an internal error occurred"); }

// Each `<rux_author>` block of `text` that names `participant_line` becomes `block`.
std::string replace_author_blocks(std::string_view text, std::string_view participant_line, std::string_view block) {
  constexpr std::string_view kOpen = "<rux_author>";
  constexpr std::string_view kClose = "</rux_author>";
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find(kOpen, at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(kClose, open);
    if (close == std::string_view::npos) break;
    const std::size_t end = close + kClose.size();
    const std::string_view found = text.substr(open, end - open);
    out.append(text.substr(at, open - at));
    out.append(found.find(participant_line) != std::string_view::npos ? block : found);
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

// The model form with the placeholder's author block replaced wherever a text holds it.
void replace_in_strings(boost::json::value& value, std::string_view participant_line, std::string_view block) {
  if (auto* text = value.if_string()) {
    if (text->find(participant_line) != boost::json::string::npos)
      *text = replace_author_blocks(*text, participant_line, block);
  } else if (auto* array = value.if_array()) {
    for (auto& item : *array) replace_in_strings(item, participant_line, block);
  } else if (auto* object = value.if_object()) {
    for (auto& member : *object) replace_in_strings(member.value(), participant_line, block);
  }
}

struct Handing {
  std::string organisation_id;
  std::string user_id;
  std::string user_name;
  std::string placeholder_id;
  ChatPlatform platform;
};

Result<void> hand_over_conversation(const AppState& state, const Handing& h, const ConversationRecord& conversation,
                                    const std::set<std::string>& indexed, std::stop_token stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  const std::string& org = h.organisation_id;
  const auto stopped = [&]() -> Result<void> {
    if (stop.stop_requested()) return std::unexpected(placeholder_turn_lost_error());
    return {};
  };
  std::optional<std::string_view> role;
  std::string role_text;
  if (conversation.workspace_id) {
    auto member = state.stores.workspaces->get_member(org, *conversation.workspace_id, h.user_id);
    if (!member) return std::unexpected(mapped(std::move(member.error())));
    if (*member) {
      role_text = std::string(enum_text((*member)->workspace_role));
      role = role_text;
    }
  }
  const ActorRef person{ActorKind::User, h.user_id};
  const ActorRef placeholder{ActorKind::PlatformUser, h.placeholder_id};
  const std::string block = conversations::author_block(person, h.user_name, role);
  const std::string participant_line = "participant: platform_user:" + h.placeholder_id;

  auto branches = rux::load_branches(state, org, conversation.id);
  if (!branches) return std::unexpected(std::move(branches.error()));
  std::set<std::string> found;
  std::map<std::string, store::MessageAuthorIndex> authors;
  std::uint32_t moved = 0;
  auto walked = conversations::walk_branch_messages(
      branches->messages, branches->forks, [&](StoredMessage& row) -> Result<bool> {
        if (!indexed.contains(row.id)) return false;
        found.insert(row.id);
        auto message = ChatMessage::deserialize(row.chat_json);
        if (!message) return std::unexpected(internal());
        if (!message->author) return false;
        const auto note_author = [&] {
          authors[row.id] = store::MessageAuthorIndex{org,
                                                      conversation.id,
                                                      row.id,
                                                      {},
                                                      h.user_id,
                                                      message->acting_for && message->acting_for->type == ActorKind::User
                                                          ? std::optional<std::string>(message->acting_for->id)
                                                          : std::nullopt,
                                                      row.created_at};
        };
        if (*message->author == person) {
          note_author();
          return false;
        }
        if (*message->author != placeholder) return false;
        message->author = person;
        row.chat_json = message->serialize();
        boost::system::error_code ec;
        boost::json::value api = boost::json::parse(row.api_json, ec);
        if (ec) return std::unexpected(internal());
        replace_in_strings(api, participant_line, block);
        row.api_json = to_json_text(api, KeyOrder::Insertion);
        note_author();
        ++moved;
        return true;
      });
  if (!walked) return std::unexpected(std::move(walked.error()));

  if (*walked) {
    events::ChatPlaceholderMoved payload;
    payload.placeholder_id = h.placeholder_id;
    payload.platform = std::string(enum_text(h.platform));
    payload.user_id = h.user_id;
    payload.conversation_id = conversation.id;
    payload.messages = moved;
    const ConversationEventScope scope{
        conversation.id, conversation.organisation_id,
        conversation.workspace_id ? std::optional<std::string_view>(*conversation.workspace_id) : std::nullopt,
        conversation.channel_id ? std::optional<std::string_view>(*conversation.channel_id) : std::nullopt};
    const OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, h.user_id, scope,
                                                 events::Payload::chat_placeholder_moved(std::move(payload)));
    store::ForkChanges write;
    write.written_messages = std::move((*walked)->messages);
    write.written_forks = std::move((*walked)->forks);
    if (auto s = stopped(); !s) return s;
    if (auto done = state.stores.conversation_ux->apply_fork_changes(org, conversation.id, write, std::span(&event, 1));
        !done)
      return std::unexpected(mapped(std::move(done.error())));
  }
  if (auto refreshed = rux::refresh_reply_stats(state, conversation); !refreshed) return refreshed;
  for (const auto& [id, index] : authors) {
    if (auto s = stopped(); !s) return s;
    if (auto done = state.stores.conversation_people->index_message_author(index); !done)
      return std::unexpected(mapped(std::move(done.error())));
  }

  for (const std::string& message_id : indexed) {
    const ConversationMessageRef ref{conversation.id, message_id};
    if (!found.contains(message_id)) {
      // Found nowhere: dropped once stale, else left for the message still being stored.
      auto dropped = drop_stale_entry(state, org, h.placeholder_id, conversation.id, message_id, stop);
      if (!dropped) return std::unexpected(std::move(dropped.error()));
      continue;
    }
    if (auto s = stopped(); !s) return s;
    if (auto done = mirror.unindex_placeholder_message(org, h.placeholder_id, ref); !done)
      return std::unexpected(mapped(std::move(done.error())));
  }
  return {};
}

}  // namespace

Result<bool> may_receive_placeholder_messages(const AppState& state, const ConversationRecord& conversation,
                                              std::string_view user_id) {
  if (!conversation.channel_id || !conversation.workspace_id) return false;
  auto members = state.stores.channels->list_channel_members(conversation.organisation_id, *conversation.channel_id);
  if (!members) return std::unexpected(mapped(std::move(members.error())));
  if (std::none_of(members->begin(), members->end(), [&](const ChannelMemberRecord& m) { return m.user_id == user_id; }))
    return false;
  auto member = state.stores.workspaces->get_member(conversation.organisation_id, *conversation.workspace_id, user_id);
  if (!member) return std::unexpected(mapped(std::move(member.error())));
  if (!*member || (*member)->member_type != MemberType::User) return false;
  auto user = state.stores.users->get_user(conversation.organisation_id, user_id);
  if (!user) return std::unexpected(mapped(std::move(user.error())));
  return *user && (*user)->status == UserStatus::Active;
}

Result<void> hand_over_placeholder_messages(const AppState& state, std::string_view organisation_id,
                                            std::string_view user_id, std::string_view placeholder_id,
                                            ChatPlatform platform) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto record = mirror.get_placeholder(organisation_id, placeholder_id);
  if (!record) return std::unexpected(mapped(std::move(record.error())));
  if (!*record) {
    auto has = placeholder_has_messages(state, organisation_id, placeholder_id);
    if (!has) return std::unexpected(std::move(has.error()));
    if (!*has) return {};
  }
  auto user = state.stores.users->get_user(organisation_id, user_id);
  if (!user) return std::unexpected(mapped(std::move(user.error())));
  if (!*user || (*user)->status != UserStatus::Active) return {};
  const Handing h{std::string(organisation_id), std::string(user_id), (*user)->display_name,
                  std::string(placeholder_id), platform};

  auto listed = mirror.list_placeholder_messages(organisation_id, placeholder_id);
  if (!listed) return std::unexpected(mapped(std::move(listed.error())));
  std::map<std::string, std::set<std::string>> by_conversation;
  for (const auto& ref : *listed) by_conversation[ref.conversation_id].insert(ref.message_id);
  for (const auto& [conversation_id, indexed] : by_conversation) {
    auto stored = state.stores.conversations->get_conversation(organisation_id, conversation_id);
    if (!stored) return std::unexpected(mapped(std::move(stored.error())));
    if (!*stored) continue;
    const ConversationRecord& conversation = **stored;
    auto may = may_receive_placeholder_messages(state, conversation, user_id);
    if (!may) return std::unexpected(std::move(may.error()));
    if (!*may) continue;
    const std::string run_id = state.ids->next().to_string();
    const auto acquired_before = state.sleeper->now();
    auto held = conversations::acquire_conversation_lease(state, conversation, run_id, std::nullopt);
    if (!held) return std::unexpected(std::move(held.error()));
    auto done = conversations::hold_run_claim_for<void>(
        state, conversation, run_id, acquired_before, [&](std::stop_token claim) -> Result<void> {
          return with_placeholder_lease(state, organisation_id, conversation_id, [&](std::stop_token lease) {
            std::stop_source both;
            std::stop_callback a(claim, [&] { both.request_stop(); });
            std::stop_callback b(lease, [&] { both.request_stop(); });
            return hand_over_conversation(state, h, conversation, indexed, both.get_token());
          });
        });
    auto released = turn::advance_conversation_queue(state, organisation_id, conversation_id, run_id, std::nullopt);
    if (!done) return done;
    if (!released) return released;
  }

  auto left = placeholder_has_messages(state, organisation_id, placeholder_id);
  if (!left) return std::unexpected(std::move(left.error()));
  if (*left) {
    if (auto linked = mirror.add_user_placeholder(organisation_id, user_id, placeholder_id); !linked)
      return std::unexpected(mapped(std::move(linked.error())));
    return {};
  }
  if (*record) {
    if (auto gone = mirror.delete_placeholder(organisation_id, placeholder_id, {}); !gone)
      return std::unexpected(mapped(std::move(gone.error())));
    auto arrived = placeholder_has_messages(state, organisation_id, placeholder_id);
    if (!arrived) return std::unexpected(std::move(arrived.error()));
    if (*arrived)
      if (auto restored = mirror.put_placeholder(**record, {}); !restored)
        return std::unexpected(mapped(std::move(restored.error())));
  }
  if (auto unlinked = mirror.remove_user_placeholder(organisation_id, user_id, placeholder_id); !unlinked)
    return std::unexpected(mapped(std::move(unlinked.error())));
  return {};
}

}  // namespace rux::placeholders
