#include "core/domain/conversations/transcript.hpp"

#include <unordered_map>
#include <unordered_set>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/store/conversation_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

constexpr std::string_view kDeletedQuote = "<rux_quote>\nIn reply to a message that was deleted.\n</rux_quote>";

// The first name a `<rux_author>` block gives a person ("participant: user:<id>" then
// "name: <name>" before "</rux_author>").
std::optional<std::string> author_block_first_name(std::string_view text) {
  if (!text.starts_with("<rux_author>")) return std::nullopt;
  bool have_id = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (line == "</rux_author>") break;
    if (line.size() >= 18 && line.starts_with("participant: user:")) {
      have_id = true;
    } else if (have_id && line.starts_with("name: ")) {
      return std::string(line.substr(6));
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return std::nullopt;
}

std::optional<boost::json::array> parse_model_messages(std::string_view api_json) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(api_json, ec);
  if (ec || !value.is_array()) return std::nullopt;
  return std::move(value.as_array());
}

// The first model message when it is a person's message with a content list.
boost::json::array* user_content(boost::json::array& messages) {
  if (messages.empty() || !messages[0].is_object()) return nullptr;
  auto& first = messages[0].as_object();
  const auto* role = first.if_contains("role");
  auto* content = first.if_contains("content");
  if (!role || !role->is_string() || role->as_string() != "user" || !content || !content->is_array()) return nullptr;
  return &content->as_array();
}

std::string quote_excerpt(std::string text) {
  static constexpr std::string_view kClose = "</rux_quote>";
  // One pass can rebuild the tag ("</rux_</rux_quote>quote>"): remove until none is left.
  for (std::size_t found; (found = text.find(kClose)) != std::string::npos;) text.erase(found, kClose.size());
  text = neutralise_rux_tags(text);
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size() && count < kQuoteExcerptChars) {
    (void)next_scalar(text, at);
    ++count;
  }
  if (at < text.size()) {
    text.resize(at);
    text.append("\u2026 [cut at " + std::to_string(kQuoteExcerptChars) + " characters]");
  }
  return text;
}

}  // namespace

Result<TurnTranscript> build_turn_transcript(const AppState& state, const ConversationRecord& conversation,
                                             bool mark_message_ids) {
  auto rows = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
  if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
  const std::vector<StoredMessage>& stored = *rows;

  std::vector<std::optional<ChatMessage>> messages(stored.size());
  std::unordered_map<std::string, std::size_t> index;  // message id -> row
  for (std::size_t r = 0; r < stored.size(); ++r) {
    auto read = parse_chat_message(stored[r].chat_json, conversation);
    if (!read) continue;
    index.emplace(read->id, r);
    messages[r] = std::move(*read);
  }

  // Names under which quoted people wrote, from their stored author blocks.
  std::unordered_set<std::size_t> quoted;
  for (const auto& m : messages)
    if (m && m->quote)
      if (auto found = index.find(m->quote->message_id); found != index.end()) quoted.insert(found->second);
  std::unordered_map<std::size_t, std::string> quoted_names;
  for (std::size_t r : quoted) {
    auto model = parse_model_messages(stored[r].api_json);
    if (!model) continue;
    boost::json::array* content = user_content(*model);
    if (!content || content->size() < 3 || !(*content)[1].is_object()) continue;
    const auto* text = (*content)[1].as_object().if_contains("text");
    if (!text || !text->is_string()) continue;
    if (auto name = author_block_first_name(std::string_view(text->as_string()))) quoted_names.emplace(r, *name);
  }

  // Reading order: roots in seq order, each followed by the replies that read through it.
  std::vector<std::vector<std::size_t>> children(stored.size());
  std::vector<std::size_t> roots;
  for (std::size_t r = 0; r < stored.size(); ++r) {
    const auto& m = messages[r];
    if (m && m->read_through) {
      const auto parent = index.find(*m->read_through);
      if (parent != index.end() && parent->second < r) {
        children[parent->second].push_back(r);
        continue;
      }
    }
    roots.push_back(r);
  }
  std::vector<std::size_t> order;
  order.reserve(stored.size());
  std::vector<std::size_t> stack;
  for (std::size_t root : roots) {
    stack.push_back(root);
    while (!stack.empty()) {
      const std::size_t r = stack.back();
      stack.pop_back();
      order.push_back(r);
      for (auto child = children[r].rbegin(); child != children[r].rend(); ++child) stack.push_back(*child);
    }
  }

  auto quote_block = [&](const MessageQuote& quote) -> std::string {
    const auto found = index.find(quote.message_id);
    if (found == index.end()) return std::string(kDeletedQuote);
    const ChatMessage& q = *messages[found->second];
    if (q.role == ChatRole::System || q.deleted_at) return std::string(kDeletedQuote);
    std::string name = "someone";
    if (q.author) {
      const std::string key = actor_key(*q.author);
      const auto recorded = quoted_names.find(found->second);
      if (q.author->type == ActorKind::User && recorded != quoted_names.end())
        name = prompt_safe_name(recorded->second) + " (" + key + ")";
      else
        name = key;
    }
    return "<rux_quote>\nIn reply to " + name + " (" + utc_minute_text(q.created_at) + "), message " + q.id + ":\n" +
           quote_excerpt(message_text(q.parts)) + "\n</rux_quote>";
  };

  TurnTranscript out;
  for (std::size_t r : order) {
    out.last_message_id = stored[r].id;
    auto model = parse_model_messages(stored[r].api_json);
    if (!model) continue;  // unreadable history is left out, not fatal to every later turn
    const auto& m = messages[r];
    if (m && m->role == ChatRole::User && !m->deleted_at) {
      if (boost::json::array* content = user_content(*model)) {
        std::vector<std::string> blocks;
        if (mark_message_ids) blocks.push_back("<rux_message>\nid: " + stored[r].id + "\n</rux_message>");
        if (m->quote) blocks.push_back(quote_block(*m->quote));
        std::size_t at = content->empty() ? 0 : content->size() - 1;
        for (std::string& text : blocks) {
          boost::json::object block;
          block["type"] = "text";
          block["text"] = std::move(text);
          content->insert(content->begin() + static_cast<std::ptrdiff_t>(at++), std::move(block));
        }
      }
    }
    for (auto& message : *model) out.messages.push_back(std::move(message));
  }
  return out;
}

}  // namespace rux::conversations
