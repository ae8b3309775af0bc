#include "core/domain/conversations/message_changes.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/branch_walk.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/quote_edit_codec.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::conversations::UpdateChatMessage)

namespace rux::conversations {

using conversations_detail::from_store;

namespace {

AppError internal() { return AppError::make(500, "internal", "an internal error occurred"); }
AppError message_not_found() { return AppError::make(404, "not_found", "message not found"); }

Result<boost::json::array> parse_history(std::string_view api_json) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(api_json, ec);
  if (ec || !parsed.is_array()) return std::unexpected(internal());
  return std::move(parsed.as_array());
}

const boost::json::string* text_role(const boost::json::value& element) {
  const auto* object = element.if_object();
  if (!object) return nullptr;
  const auto* role = object->if_contains("role");
  return role ? role->if_string() : nullptr;
}

// The last text block of the history gets `text`; the rest stays.
Result<std::string> history_with_text(std::string_view api_json, std::string_view text) {
  auto history = parse_history(api_json);
  if (!history) return std::unexpected(std::move(history.error()));
  for (auto element = history->rbegin(); element != history->rend(); ++element) {
    auto* object = element->if_object();
    auto* content = object ? object->if_contains("content") : nullptr;
    if (!content || !content->is_array()) continue;
    auto& blocks = content->as_array();
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      auto* b = block->if_object();
      const auto* type = b ? b->if_contains("type") : nullptr;
      if (!type || !type->is_string() || type->as_string() != "text") continue;
      (*b)["text"] = text;
      return to_json_text(*history, KeyOrder::Sorted);
    }
  }
  return std::string(api_json);
}

// 409 `edit_on_platform` for a message written in Slack or Teams.
Result<void> check_written_on_platform(const AppState& state, const ConversationRecord& conversation,
                                       std::string_view message_id) {
  if (!state.stores.chat_mirror) return {};
  auto mirrored = from_store(state.stores.chat_mirror->find_mirror_message(conversation.organisation_id,
                                                                            conversation.id, message_id));
  if (!mirrored) return std::unexpected(std::move(mirrored.error()));
  if (*mirrored && (*mirrored)->origin == MirrorOrigin::Platform)
    return std::unexpected(AppError::make(409, "edit_on_platform",
                                          "this message was written in " +
                                              std::string(enum_text((*mirrored)->platform)) +
                                              ": edit or delete it there"));
  return {};
}

// Every version: `target` rewritten by `change`, every later message's summaries
// discarded. None when no version holds the target.
Result<std::optional<BranchChanges>> rewrite_every_version(const BranchSet& set, std::string_view target,
                                                           Timestamp cutoff,
                                                           const std::function<Result<void>(StoredMessage&)>& change) {
  bool found = false;
  auto walked = walk_branch_messages(set.messages, set.forks, [&](StoredMessage& row) -> Result<bool> {
    if (row.id == target) {
      found = true;
      if (auto changed = change(row); !changed) return std::unexpected(std::move(changed.error()));
      return true;
    }
    return discard_compaction_summaries(row, cutoff);
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!found) return std::optional<BranchChanges>{};
  return std::move(*walked);
}

store::ForkChanges fork_changes_of(std::optional<BranchChanges> changes) {
  store::ForkChanges write;
  if (changes) {
    write.written_messages = std::move(changes->messages);
    write.written_forks = std::move(changes->forks);
  }
  return write;
}

}  // namespace

Result<std::string> tombstone_in_history(std::string_view api_json) {
  auto history = parse_history(api_json);
  if (!history) return std::unexpected(std::move(history.error()));
  if (history->empty()) return std::string(api_json);
  const auto assistant = std::find_if(history->begin(), history->end(), [](const boost::json::value& element) {
    const auto* role = text_role(element);
    return role && *role == "assistant";
  });
  const auto* role = text_role(assistant != history->end() ? *assistant : history->front());
  if (!role) return std::string(api_json);
  boost::json::object block;
  block["type"] = "text";
  block["text"] = kDeletedMessageHistory;
  boost::json::object message;
  message["role"] = *role;
  message["content"] = boost::json::array{std::move(block)};
  return to_json_text(boost::json::array{std::move(message)}, KeyOrder::Sorted);
}

Result<bool> discard_compaction_summaries(StoredMessage& message, Timestamp cutoff) {
  if (!(cutoff < message.created_at)) return false;
  if (message.api_json.find("\"compaction\"") == std::string::npos) return false;
  auto history = parse_history(message.api_json);
  if (!history) return std::unexpected(std::move(history.error()));
  bool removed_any = false;
  for (auto& element : *history) {
    auto* object = element.if_object();
    auto* content = object ? object->if_contains("content") : nullptr;
    if (!content || !content->is_array()) continue;
    auto& blocks = content->as_array();
    const std::size_t before = blocks.size();
    boost::json::array kept;
    for (auto& block : blocks) {
      const auto* b = block.if_object();
      const auto* type = b ? b->if_contains("type") : nullptr;
      if (type && type->is_string() && type->as_string() == "compaction") continue;
      kept.push_back(std::move(block));
    }
    if (kept.size() == before) continue;
    removed_any = true;
    if (kept.empty()) {
      boost::json::object discarded;
      discarded["type"] = "text";
      discarded["text"] = kDiscardedSummaryText;
      kept.push_back(std::move(discarded));
    }
    blocks = std::move(kept);
  }
  if (!removed_any) return false;
  message.api_json = to_json_text(*history, KeyOrder::Sorted);
  return true;
}

void empty_message_content(ChatMessage& message) {
  message.parts.clear();
  message.attachments.clear();
  message.file_links.clear();
  message.mentions.clear();
  message.thinking.clear();
  message.quote.reset();
}

Result<void> require_people_gate(const AppState& state) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  return {};
}

Result<ChangeContext> load_change_context(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id, std::string_view workspace_id,
                                          std::string_view conversation_id, Standing standing) {
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
      !access)
    return std::unexpected(std::move(access.error()));
  ChannelCache cache;
  auto people = load_participants(state, *conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  const bool joins = standing == Standing::JoinByActing && may_self_join(caller, *people);
  if (!joins && !is_posting_participant(caller, *people))
    return std::unexpected(standing == Standing::Participant ? not_a_participant()
                                                             : require_participant_to_post(caller, *people));
  if (people->channel_readers && people->channel_readers->archived) return std::unexpected(channel_archived_error());
  return ChangeContext{std::move(*conversation), std::make_shared<const ConversationPeople>(std::move(*people)), joins};
}

Result<ChatMessage> edit_conversation_message(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view workspace_id,
                                              std::string_view conversation_id, std::string_view message_id,
                                              const UpdateChatMessage& body) {
  auto text = check_required_text_field("text", body.text, kMaxMessageTextChars);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto gate = require_people_gate(state); !gate) return std::unexpected(std::move(gate.error()));
  auto context = load_change_context(state, caller, organisation_id, workspace_id, conversation_id, Standing::Participant);
  if (!context) return std::unexpected(std::move(context.error()));
  const ConversationRecord& conversation = context->conversation;
  const ConversationPeople& people = *context->people;
  auto set = load_branches(state, organisation_id, conversation_id);
  if (!set) return std::unexpected(std::move(set.error()));

  const auto row = std::find_if(set->messages.begin(), set->messages.end(),
                                [&](const StoredMessage& m) { return m.id == message_id; });
  const auto message = row == set->messages.end() ? std::nullopt : parse_chat_message(row->chat_json, conversation);
  if (!message) return std::unexpected(message_not_found());
  if (message->role != ChatRole::User || !is_callers_message(*message, caller))
    return std::unexpected(AppError::make(403, "forbidden", "only its author edits a message"));
  if (auto platform = check_written_on_platform(state, conversation, message_id); !platform)
    return std::unexpected(std::move(platform.error()));
  if (message->deleted_at) return std::unexpected(message_not_found());

  // In place only where another person takes part and a reply is not all the assistant's.
  const auto active_people = std::count_if(people.participants.begin(), people.participants.end(), [](const auto& p) {
    return p.participant_type == ParticipantType::User && p.state == ParticipantState::Active;
  });
  bool later = false;
  bool later_by_someone = false;
  for (auto r = std::next(row); r != set->messages.end(); ++r) {
    later = true;
    auto m = parse_chat_message(r->chat_json, conversation);
    if (!m) return std::unexpected(internal());
    if (!m->author || m->author->type != ActorKind::Agent) later_by_someone = true;
  }
  if (active_people < 2 || (later && !later_by_someone))
    return std::unexpected(AppError::make(409, "edit_creates_branch",
                                          "only agent replies follow this message: edit it with editAgentMessage, "
                                          "which answers it again"));

  const std::vector<std::string> mentions = extract_mentions(*text);
  if (is_key_principal(caller) && !mentions.empty())
    if (auto refused = api_keys_never_reach_people_check(caller); !refused)
      return std::unexpected(std::move(refused.error()));
  if (auto allowed = ensure_conversation_participant(state, organisation_id, workspace_id, mentions); !allowed)
    return std::unexpected(std::move(allowed.error()));
  if (people.visibility != VisibilityClass::Channel) {
    std::vector<std::string> outside;
    for (const std::string& key : mentions) {
      const auto id = user_id_from_key(key);
      if (id && !is_active_user_participant(people.participants, *id)) outside.emplace_back(key);
    }
    if (!outside.empty()) return std::unexpected(invite_required_error(outside));
  }
  std::optional<MessageQuote> quote = message->quote;
  if (body.quote.given) {
    quote.reset();
    if (body.quote.quote) {
      auto checked = check_quote(set->messages, conversation, *body.quote.quote, message_id);
      if (!checked) return std::unexpected(std::move(checked.error()));
      quote.emplace().message_id = checked->id;
    }
  }
  if (quote) {
    const std::string kept = quote->message_id;
    quote.emplace().message_id = kept;
  }

  const Timestamp now = state.clock->now();
  std::optional<ChatMessage> edited;
  auto changes = rewrite_every_version(*set, message_id, row->created_at, [&](StoredMessage& stored) -> Result<void> {
    auto m = ChatMessage::deserialize(stored.chat_json);
    if (!m) return std::unexpected(internal());
    m->parts = {TextPart{*text}};
    m->attachments.clear();
    m->file_links.clear();
    m->mentions = mentions;
    m->quote = quote;
    m->edited_at = now;
    auto history = history_with_text(stored.api_json, *text);
    if (!history) return std::unexpected(std::move(history.error()));
    stored.chat_json = m->serialize();
    stored.api_json = std::move(*history);
    if (!edited) edited = std::move(*m);
    return {};
  });
  if (!changes) return std::unexpected(std::move(changes.error()));
  if (!*changes || !edited) return std::unexpected(message_not_found());

  events::ConversationMessageEdited payload;
  payload.conversation_id = conversation.id;
  payload.message_id = std::string(message_id);
  payload.by = caller.user_id();
  if (quote) payload.quote_message_id = quote->message_id;
  payload.channel_id = conversation.channel_id.value_or("");
  const OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, caller.user_id(),
                                               conversation_event_scope(conversation),
                                               events::Payload::conversation_message_edited(std::move(payload)));
  if (auto written = from_store(state.stores.conversation_ux->apply_fork_changes(
          organisation_id, conversation_id, fork_changes_of(std::move(*changes)), std::span(&event, 1)));
      !written)
    return std::unexpected(std::move(written.error()));
  fill_message_author(conversation, *edited);
  return load_quoted_message(state, organisation_id, conversation_id, std::move(*edited));
}

Result<void> delete_conversation_message(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         std::string_view conversation_id, std::string_view message_id) {
  if (auto gate = require_people_gate(state); !gate) return gate;
  auto context = load_change_context(state, caller, organisation_id, workspace_id, conversation_id, Standing::Participant);
  if (!context) return std::unexpected(std::move(context.error()));
  const ConversationRecord& conversation = context->conversation;
  auto set = load_branches(state, organisation_id, conversation_id);
  if (!set) return std::unexpected(std::move(set.error()));
  auto every = collect_branch_messages(set->messages, set->forks);
  if (!every) return std::unexpected(std::move(every.error()));
  const auto row =
      std::find_if(every->begin(), every->end(), [&](const StoredMessage& m) { return m.id == message_id; });
  if (row == every->end()) return std::unexpected(message_not_found());
  const auto message = parse_chat_message(row->chat_json, conversation);
  if (!message) return std::unexpected(internal());
  if (message->role == ChatRole::System || !is_callers_message(*message, caller))
    return std::unexpected(AppError::make(
        403, "forbidden", "only its author, or the person an agent's reply acted for, deletes a message"));
  if (auto platform = check_written_on_platform(state, conversation, message_id); !platform) return platform;
  if (message->deleted_at) return {};

  const Timestamp now = state.clock->now();
  auto changes = rewrite_every_version(*set, message_id, row->created_at, [&](StoredMessage& stored) -> Result<void> {
    auto m = ChatMessage::deserialize(stored.chat_json);
    if (!m) return std::unexpected(internal());
    empty_message_content(*m);
    if (!m->deleted_at) m->deleted_at = now;
    auto history = tombstone_in_history(stored.api_json);
    if (!history) return std::unexpected(std::move(history.error()));
    stored.chat_json = m->serialize();
    stored.api_json = std::move(*history);
    return {};
  });
  if (!changes) return std::unexpected(std::move(changes.error()));
  if (!*changes) return std::unexpected(message_not_found());
  const ConversationEventScope scope = conversation_event_scope(conversation);
  const OutboxEvent event =
      message_deleted_event(events::EventStamper{state.clock, state.ids}, caller.user_id(), scope, message_id);
  if (auto written = from_store(state.stores.conversation_ux->apply_fork_changes(
          organisation_id, conversation_id, fork_changes_of(std::move(*changes)), std::span(&event, 1)));
      !written)
    return written;
  // What the record derives from its messages follows; the delete itself stays written.
  return refresh_reply_stats(state, conversation);
}

}  // namespace rux::conversations
