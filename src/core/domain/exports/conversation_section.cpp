#include "core/domain/exports/conversation_section.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"
#include "base/time_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/store/agent_ask_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/stores.hpp"
#include "records/ask_records.hpp"
#include "records/channel_records.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/profile_records.hpp"

namespace rux::exports {

namespace {

namespace json = boost::json;

template <class T>
Result<T> from_store(store::StoreResult<T> r) {
  if (!r) return std::unexpected(store::store_error_to_app_error(std::move(r.error())));
  return std::move(*r);
}

json::value instant(Timestamp t) { return json::value(format_rfc3339(t)); }
json::value instant(const std::optional<Timestamp>& t) { return t ? instant(*t) : json::value(nullptr); }
template <class E>
json::value word(E e) {
  return json::value(std::string(enum_text(e)));
}

struct LoadedConversation {
  ConversationRecord record;
  std::map<std::string, ChatMessage, std::less<>> messages;  // by message id
  bool is_private = true;
  bool readable = false;
};

// Private unless read across its space, or a thread of an open channel.
bool private_conversation(const ConversationPeople& people) {
  if (people.visibility == VisibilityClass::Shared) return false;
  return !(people.visibility == VisibilityClass::Channel && people.channel_readers &&
           people.channel_readers->membership == ChannelMembership::Open);
}

class Section {
 public:
  Section(const AppState& state, std::string_view organisation_id, std::string_view user_id, bool self_requested)
      : state_(state), org_(organisation_id), user_(user_id), self_requested_(self_requested) {}

  Result<json::value> build() {
    json::array authored;
    if (auto done = authored_messages(authored); !done) return std::unexpected(std::move(done.error()));
    json::array mentions;
    if (auto done = mention_entries(mentions); !done) return std::unexpected(std::move(done.error()));
    json::array reactions;
    std::set<std::string> taking_part;
    if (auto done = reaction_entries(reactions, taking_part); !done) return std::unexpected(std::move(done.error()));
    auto profile = from_store(state_.stores.conversation_people->get_user_profile(org_, user_));
    if (!profile) return std::unexpected(std::move(profile.error()));
    json::array withheld;
    for (const auto& [conversation_id, count] : withheld_)
      withheld.push_back(json::object{{"conversation_id", conversation_id}, {"messages", count}});
    json::array asks;
    if (auto done = ask_entries(asks); !done) return std::unexpected(std::move(done.error()));

    json::object out;
    out["authored"] = std::move(authored);
    out["mentions"] = std::move(mentions);
    out["reactions"] = std::move(reactions);
    out["asks"] = std::move(asks);
    out["private_conversations_withheld"] = std::move(withheld);
    out["profile"] = profile_value(*profile);
    out["notification_settings"] = settings_value(*profile);
    out["conversations_taking_part"] = taking_part.size();
    return json::value(std::move(out));
  }

 private:
  // The conversation, loaded once per run; none when it no longer exists.
  Result<const LoadedConversation*> conversation(const std::string& id) {
    if (auto found = cache_.find(id); found != cache_.end()) return found->second ? &*found->second : nullptr;
    auto record = from_store(state_.stores.conversations->get_conversation(org_, id));
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) {
      cache_[id] = std::nullopt;
      return nullptr;
    }
    LoadedConversation loaded;
    loaded.record = std::move(**record);
    auto people = load_participants(state_, loaded.record, channels_);
    if (!people) return std::unexpected(std::move(people.error()));
    loaded.is_private = private_conversation(*people);
    loaded.readable = person_may_read(*people, user_);
    auto stored = from_store(state_.stores.conversations->list_messages(org_, id));
    if (!stored) return std::unexpected(std::move(stored.error()));
    for (const StoredMessage& s : *stored) {
      auto message = read_record<ChatMessage>(s.chat_json);
      if (message) loaded.messages.emplace(s.id, std::move(*message));
    }
    auto& slot = cache_[id];
    slot = std::move(loaded);
    return &*slot;
  }

  std::string pseudonym(const std::string& user_id) {
    auto [it, added] = pseudonyms_.try_emplace(user_id, "");
    if (added) it->second = "Person " + std::to_string(pseudonyms_.size());
    return it->second;
  }

  static json::value author_key(const ChatMessage& m) {
    if (!m.author) return nullptr;
    auto key = m.author->participant_key();
    return key ? json::value(*key) : json::value(nullptr);
  }

  std::string title_of(const ConversationRecord& c) const {
    return conversations::message_preview_text(c.title, conversations::PreviewContext{});
  }

  Result<void> authored_messages(json::array& out) {
    auto entries = from_store(state_.stores.conversation_people->list_messages_by_author(org_, user_));
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
      return std::tie(a.created_at, a.message_id) < std::tie(b.created_at, b.message_id);
    });
    for (const auto& entry : *entries) {
      auto loaded = conversation(entry.conversation_id);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      if (!*loaded) continue;
      auto found = (*loaded)->messages.find(entry.message_id);
      if (found == (*loaded)->messages.end()) continue;
      if ((*loaded)->is_private && !self_requested_) {
        ++withheld_[entry.conversation_id];
        continue;
      }
      const ChatMessage& m = found->second;
      const std::string text = rewrite_mention_links(message_text(m), [](std::string_view display, std::string_view) {
        return std::optional<std::string>("@" + std::string(display.starts_with("@") ? display.substr(1) : display));
      });
      out.push_back(json::object{
          {"conversation_id", entry.conversation_id},
          {"title", (*loaded)->readable ? json::value(title_of((*loaded)->record)) : json::value(nullptr)},
          {"message_id", entry.message_id},
          {"created_at", instant(entry.created_at)},
          {"edited_at", instant(m.edited_at)},
          {"deleted", m.deleted_at.has_value()},
          {"authored", entry.authored},
          {"acted_for", entry.acted_for},
          {"author", author_key(m)},
          {"text", text}});
    }
    return {};
  }

  Result<void> mention_entries(json::array& out) {
    store::PageRequest page{std::nullopt, 100};
    for (;;) {
      auto listed = from_store(state_.stores.conversation_people->list_mentions(org_, user_, page));
      if (!listed) return std::unexpected(std::move(listed.error()));
      for (const auto& mention : listed->items) {
        auto loaded = conversation(mention.conversation_id);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        if (!*loaded) continue;
        auto found = (*loaded)->messages.find(mention.message_id);
        if (found == (*loaded)->messages.end()) continue;
        const ChatMessage& m = found->second;
        json::value author = nullptr;
        if (m.author) {
          if (m.author->type == ActorKind::User && m.author->id == user_) {
            author = "you";
          } else if (m.author->type != ActorKind::User) {
            author = author_key(m);
          } else {
            author = pseudonym(m.author->id);
          }
        }
        const bool full = (*loaded)->readable && (self_requested_ || !(*loaded)->is_private);
        if (!full) {
          out.push_back(json::object{{"conversation_id", mention.conversation_id},
                                     {"created_at", instant(m.created_at)},
                                     {"author", std::move(author)}});
          continue;
        }
        const std::string text = rewrite_mention_links(message_text(m), [this](std::string_view display,
                                                                               std::string_view key) {
          constexpr std::string_view kUser = "user:";
          if (key.starts_with(kUser) && key.substr(kUser.size()) != user_)
            return std::optional<std::string>("@" + pseudonym(std::string(key.substr(kUser.size()))));
          return std::optional<std::string>("@" + std::string(display.starts_with("@") ? display.substr(1) : display));
        });
        out.push_back(json::object{{"conversation_id", mention.conversation_id},
                                   {"title", title_of((*loaded)->record)},
                                   {"message_id", mention.message_id},
                                   {"created_at", instant(m.created_at)},
                                   {"author", std::move(author)},
                                   {"text", text}});
      }
      if (!listed->next_cursor) return {};
      page.cursor = listed->next_cursor;
    }
  }

  Result<void> reaction_entries(json::array& out, std::set<std::string>& taking_part) {
    const std::string own_key = "user:" + user_;
    auto participations = from_store(state_.stores.conversation_people->list_user_participations(org_, user_));
    if (!participations) return std::unexpected(std::move(participations.error()));
    for (const auto& p : *participations) {
      taking_part.insert(p.conversation_id);
      auto reactions = from_store(state_.stores.conversation_people->list_reactions(org_, p.conversation_id));
      if (!reactions) return std::unexpected(std::move(reactions.error()));
      std::vector<const store::MessageReaction*> own;
      for (const auto& r : *reactions)
        if (r.participant_key == own_key) own.push_back(&r);
      if (own.empty()) continue;
      if (!self_requested_) {
        auto loaded = conversation(p.conversation_id);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        if (!*loaded || (*loaded)->is_private) continue;
      }
      for (const auto* r : own)
        out.push_back(json::object{{"conversation_id", r->conversation_id},
                                   {"message_id", r->message_id},
                                   {"emoji", r->emoji},
                                   {"reacted_at", instant(r->reacted_at)}});
    }
    return {};
  }

  Result<void> ask_entries(json::array& out) {
    if (!state_.stores.agent_asks) return {};
    auto asks = from_store(state_.stores.agent_asks->list_person_asks(org_, user_));
    if (!asks) return std::unexpected(std::move(asks.error()));
    for (const AskRecord& a : *asks) {
      if (a.user_id != user_) continue;
      json::object o{{"ask_id", a.id},
                     {"kind", word(a.kind)},
                     {"status", word(a.status)},
                     {"workspace_id", a.workspace_id},
                     {"conversation_id", a.conversation_id ? json::value(*a.conversation_id) : json::value(nullptr)},
                     {"agent", "agent:" + a.agent_id},
                     {"decision", a.decision ? word(*a.decision) : json::value(nullptr)},
                     {"created_at", instant(a.created_at)},
                     {"resolved_at", instant(a.resolved_at)}};
      if (self_requested_) {
        o["question"] = a.text;
        json::array options;
        for (const std::string& option : a.options) options.emplace_back(option);
        o["options"] = std::move(options);
        o["answer"] = a.answer ? json::value(*a.answer) : json::value(nullptr);
        if (a.workflow && a.workflow->items) {
          json::array items;
          for (std::size_t i = 0; i < a.workflow->items->decisions.size(); ++i) {
            const ItemDecision& d = a.workflow->items->decisions[i];
            items.push_back(json::object{{"index", i},
                                         {"verdict", word(d.verdict)},
                                         {"edited_value", d.value ? *d.value : json::value(nullptr)}});
          }
          o["items"] = std::move(items);
        }
      }
      out.push_back(std::move(o));
    }
    return {};
  }

  static json::value profile_value(const std::optional<UserProfileRecord>& p) {
    if (!p) return nullptr;
    return json::object{{"title", p->title ? json::value(*p->title) : json::value(nullptr)},
                        {"about", p->about ? json::value(*p->about) : json::value(nullptr)},
                        {"status", p->status ? json::parse(write_record(*p->status)) : json::value(nullptr)},
                        {"updated_at", instant(p->updated_at)}};
  }

  static json::value settings_value(const std::optional<UserProfileRecord>& p) {
    if (!p) return nullptr;
    json::object levels;
    for (const auto& [kind, level] : p->notifications.levels) levels[kind] = word(level);
    json::array email_off;
    for (NotificationKind kind : p->notifications.email_off) email_off.push_back(word(kind));
    return json::object{{"levels", std::move(levels)},
                        {"email_off", std::move(email_off)},
                        {"daily_digest", p->notifications.daily_digest},
                        {"do_not_disturb_until", instant(p->do_not_disturb_until)}};
  }

  const AppState& state_;
  std::string org_;
  std::string user_;
  bool self_requested_;
  std::map<std::string, std::optional<LoadedConversation>, std::less<>> cache_;
  ChannelCache channels_;
  std::map<std::string, std::string, std::less<>> pseudonyms_;
  std::map<std::string, std::uint64_t> withheld_;
};

}  // namespace

Result<json::value> export_conversation_section(const AppState& state, std::string_view organisation_id,
                                                std::string_view user_id, bool self_requested) {
  return Section(state, organisation_id, user_id, self_requested).build();
}

}  // namespace rux::exports
