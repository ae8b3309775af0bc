#include "core/domain/search/service.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/page_cursor.hpp"
#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/search/conversations.hpp"
#include "core/domain/search/documents.hpp"
#include "core/store/conversation_store.hpp"
#include "core/identity/principal.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/workspace_store.hpp"
#include "index/backend.hpp"
#include "index/query.hpp"

RUX_RECORD_CODEC(rux::fulltext::SearchHighlight)
RUX_RECORD_CODEC(rux::fulltext::SearchSnippet)
RUX_RECORD_CODEC(rux::fulltext::SearchResult)
RUX_RECORD_CODEC(rux::fulltext::SearchResults)

namespace rux::fulltext {
namespace {

using index::DocumentKind;

AppError unavailable() {
  return AppError::make(503, "search_unavailable",
                        "Search isn't available right now; file and conversation names can still be searched");
}

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

Result<std::uint64_t> decode_offset(const std::optional<std::string>& cursor) {
  if (!cursor) return std::uint64_t{0};
  auto text = decode_cursor(*cursor);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::unexpected(AppError::make(422, "validation_failed", "invalid cursor"));
  return value;
}

Result<std::vector<DocumentKind>> parse_kinds(const std::optional<std::string>& kinds) {
  std::vector<DocumentKind> out;
  if (!kinds || trim_white_space(*kinds).empty()) return out;
  std::string_view rest = *kinds;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_white_space(rest.substr(0, comma));
    auto kind = enum_from_text<DocumentKind>(piece);
    if (!kind)
      return std::unexpected(AppError::validation(
          "kinds", "unknown", "kinds lists file, folder, file_content, conversation or message"));
    out.push_back(*kind);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

bool holds_any(const std::vector<std::string>& held, std::initializer_list<std::string_view> wanted) {
  return std::any_of(held.begin(), held.end(), [&](const std::string& s) {
    return std::find(wanted.begin(), wanted.end(), s) != wanted.end();
  });
}

bool is_file_kind(DocumentKind kind) {
  return kind == DocumentKind::File || kind == DocumentKind::Folder || kind == DocumentKind::FileContent;
}

// What the caller is allowed to see, by the scopes of an API key.
Result<std::vector<DocumentKind>> allowed_kinds(const SearchCaller& caller, std::vector<DocumentKind> asked) {
  if (!caller.key_scopes) return asked;
  const bool files = holds_any(*caller.key_scopes, {"files:read", "files:write"});
  const bool conversations = holds_any(*caller.key_scopes, {"conversations:read", "conversations:write"});
  auto allowed = [&](DocumentKind kind) { return is_file_kind(kind) ? files : conversations; };
  std::vector<DocumentKind> kept;
  if (asked.empty()) {
    for (DocumentKind kind : {DocumentKind::File, DocumentKind::Folder, DocumentKind::FileContent,
                              DocumentKind::Conversation, DocumentKind::Message})
      if (allowed(kind)) kept.push_back(kind);
  } else {
    for (DocumentKind kind : asked)
      if (allowed(kind)) kept.push_back(kind);
  }
  if (kept.empty())
    return std::unexpected(
        AppError::make(403, "insufficient_scope", "search needs files:read or conversations:read"));
  return kept;
}

struct SpaceView {
  bool hidden = false;
  std::string name;
};

// The per-request memory of the hit checks.
class HitChecker {
 public:
  HitChecker(const AppState& state, const SearchCaller& caller, std::string_view organisation_id,
             const index::SearchRequest& request)
      : state_(state), caller_(caller), org_(organisation_id), request_(request) {}

  Result<std::optional<SearchResult>> check(const Hit& hit) {
    auto space = resolve_space(hit.workspace_id);
    if (!space) return std::unexpected(std::move(space.error()));
    if (space->hidden) return std::optional<SearchResult>();
    switch (hit.kind) {
      case DocumentKind::File:
      case DocumentKind::FileContent:
        return file_item(hit, space->name);
      case DocumentKind::Folder:
        return folder_item(hit, space->name);
      case DocumentKind::Conversation:
        return conversation_item(hit);
      case DocumentKind::Message:
        return message_item(hit);
    }
    return std::optional<SearchResult>();
  }

 private:
  Result<SpaceView> resolve_space(const std::string& workspace_id) {
    if (auto it = spaces_.find(workspace_id); it != spaces_.end()) return it->second;
    SpaceView view;
    auto access = resolve_reachable_space(state_, *caller_.principal, org_, workspace_id,
                                          WorkspaceAction::ReadContent, /*drop_box_operation=*/false);
    if (!access) {
      if (access.error().status < 400 || access.error().status >= 500) return std::unexpected(access.error());
      view.hidden = true;
    } else {
      view.name = access->record.name;
    }
    spaces_.emplace(workspace_id, view);
    return view;
  }

  static std::optional<SearchSnippet> utf16_snippet(const Hit& hit) {
    if (!hit.snippet) return std::nullopt;
    SearchSnippet snippet{.text = hit.snippet->text, .highlights = {}};
    for (const Highlight& h : hit.snippet->highlights)
      snippet.highlights.push_back(
          SearchHighlight{utf16_offset(snippet.text, h.start), utf16_offset(snippet.text, h.end)});
    return snippet;
  }

  static std::string joined_path(std::string_view space_name, const FolderChain& chain) {
    std::string path(space_name);
    for (const FolderRecord& folder : chain) path += " / " + folder.name;
    return path;
  }

  SearchResult entry_result(const Hit& hit, std::string id, std::string title, std::string path,
                            std::string author, Timestamp updated_at) {
    SearchResult r;
    r.kind = hit.kind;
    r.id = std::move(id);
    r.space_id = hit.workspace_id;
    r.workspace_id = hit.workspace_id;
    r.title = std::move(title);
    r.path = std::move(path);
    r.author = std::move(author);
    r.updated_at = updated_at;
    return r;
  }

  Result<std::optional<SearchResult>> file_item(const Hit& hit, const std::string& space_name) {
    if (!hit.entry_id) return std::optional<SearchResult>();
    auto loaded = load_file_entry(state_, org_, hit.workspace_id, *hit.entry_id);
    if (!loaded) {
      if (loaded.error().status == 404) return std::optional<SearchResult>();
      return std::unexpected(std::move(loaded.error()));
    }
    const auto& [file, chain] = *loaded;
    const std::string path = joined_path(space_name, chain);
    if (hit.kind == DocumentKind::File) {
      if (!index::text_matches_query(request_, {file.name, path})) return std::optional<SearchResult>();
      return std::optional<SearchResult>(
          entry_result(hit, file.id, file.name, path, file.created_by, file.updated_at));
    }
    // The text found must be that of the version served now.
    if (!file.served_version || static_cast<std::uint64_t>(*file.served_version) != hit.revision)
      return std::optional<SearchResult>();
    SearchResult r = entry_result(hit, file.id, file.name, path, file.created_by, file.updated_at);
    r.version = static_cast<std::uint64_t>(*file.served_version);
    r.snippet = utf16_snippet(hit);
    return std::optional<SearchResult>(std::move(r));
  }

  Result<std::optional<SearchResult>> folder_item(const Hit& hit, const std::string& space_name) {
    if (!hit.entry_id) return std::optional<SearchResult>();
    auto chain = load_folder_entry(state_, org_, hit.workspace_id, *hit.entry_id);
    if (!chain) {
      if (chain.error().status == 404) return std::optional<SearchResult>();
      return std::unexpected(std::move(chain.error()));
    }
    if (chain->empty()) return std::optional<SearchResult>();
    const FolderRecord folder = chain->back();
    chain->pop_back();
    const std::string path = joined_path(space_name, *chain);
    if (!index::text_matches_query(request_, {folder.name, path})) return std::optional<SearchResult>();
    return std::optional<SearchResult>(
        entry_result(hit, folder.id, folder.name, path, folder.created_by, folder.updated_at));
  }

  struct ReadableConversation {
    ConversationRecord record;
    std::string title;
    std::optional<std::vector<ChatMessage>> messages;  // loaded on the first message hit
  };

  // The conversation the caller may read now, with its title, once per request; none
  // when it is gone, moved or unreadable.
  Result<ReadableConversation*> readable_conversation(const Hit& hit) {
    if (!hit.conversation_id) return nullptr;
    if (auto it = conversations_.find(*hit.conversation_id); it != conversations_.end()) {
      if (!it->second || it->second->record.workspace_id != hit.workspace_id) return nullptr;
      return &*it->second;
    }
    auto& slot = conversations_[*hit.conversation_id];
    auto found = state_.stores.conversations->get_conversation(org_, *hit.conversation_id);
    if (!found) return std::unexpected(store_failure(std::move(found.error())));
    if (!*found || (*found)->workspace_id != hit.workspace_id) return nullptr;
    const ConversationRecord& conversation = **found;
    auto readable = check_conversation_read_access(state_, *caller_.principal, conversation);
    if (!readable) {
      if (readable.error().status == 404 || readable.error().status == 403) return nullptr;
      return std::unexpected(std::move(readable.error()));
    }
    ConversationPeople people;
    if (*readable) {
      people = std::move(**readable);
    } else {
      // While the release gate is closed a conversation is its creator's alone.
      if (conversation.user_id != caller_.principal->user_id()) return nullptr;
      ChannelCache channels;
      auto loaded = load_participants(state_, conversation, channels);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      people = std::move(*loaded);
    }
    if (caller_.shared_conversations_only && people.visibility != VisibilityClass::Shared) return nullptr;
    auto title = conversation_search_title(state_, conversation, people);
    if (!title) return std::unexpected(std::move(title.error()));
    slot = ReadableConversation{conversation, std::move(*title), std::nullopt};
    return &*slot;
  }

  Result<std::optional<SearchResult>> conversation_item(const Hit& hit) {
    auto conversation = readable_conversation(hit);
    if (!conversation) return std::unexpected(std::move(conversation.error()));
    if (!*conversation || !index::text_matches_query(request_, {(*conversation)->title}))
      return std::optional<SearchResult>();
    const ConversationRecord& record = (*conversation)->record;
    SearchResult r;
    r.kind = DocumentKind::Conversation;
    r.id = record.id;
    r.space_id = hit.workspace_id;
    r.workspace_id = hit.workspace_id;
    r.conversation_id = record.id;
    r.title = (*conversation)->title;
    r.updated_at = record.last_message_at.value_or(record.updated_at);
    return std::optional<SearchResult>(std::move(r));
  }

  // The message as it reads now must be the text that was indexed.
  Result<std::optional<SearchResult>> message_item(const Hit& hit) {
    if (!hit.message_id) return std::optional<SearchResult>();
    auto conversation = readable_conversation(hit);
    if (!conversation) return std::unexpected(std::move(conversation.error()));
    if (!*conversation) return std::optional<SearchResult>();
    ReadableConversation& readable = **conversation;
    if (!readable.messages) {
      auto rows = state_.stores.conversations->list_messages(org_, readable.record.id);
      if (!rows) return std::unexpected(store_failure(std::move(rows.error())));
      readable.messages = parse_stored_messages(*rows);
    }
    const auto message = std::find_if(readable.messages->begin(), readable.messages->end(),
                                      [&](const ChatMessage& m) { return m.id == *hit.message_id; });
    if (message == readable.messages->end() || message->deleted_at) return std::optional<SearchResult>();
    const auto text = message_search_text(*message);
    if (!text || conversations::text_fingerprint(*text) != hit.revision) return std::optional<SearchResult>();
    SearchResult r;
    r.kind = DocumentKind::Message;
    r.id = message->id;
    r.space_id = hit.workspace_id;
    r.workspace_id = hit.workspace_id;
    r.conversation_id = readable.record.id;
    r.title = readable.title;
    if (message->author) r.author = message->author->id;
    r.updated_at = message->edited_at.value_or(message->created_at);
    r.snippet = utf16_snippet(hit);
    return std::optional<SearchResult>(std::move(r));
  }

  const AppState& state_;
  const SearchCaller& caller_;
  std::string org_;
  const index::SearchRequest& request_;
  std::map<std::string, SpaceView, std::less<>> spaces_;
  std::map<std::string, std::optional<ReadableConversation>, std::less<>> conversations_;
};

}  // namespace

std::uint32_t utf16_offset(std::string_view text, std::uint64_t byte_offset) {
  const std::size_t end = std::min<std::uint64_t>(byte_offset, text.size());
  // An offset that splits a character points at a continuation byte.
  if (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) return 0;
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

index::IndexLanguage caller_language(const Principal& principal) {
  static constexpr std::array<std::string_view, 7> kCodes = {"en", "de", "fr", "es", "it", "el", "hu"};
  if (principal.user.locale) {
    std::string_view tag = *principal.user.locale;
    tag = tag.substr(0, tag.find_first_of("-_"));
    if (tag.size() == 2) {
      for (std::size_t i = 0; i < kCodes.size(); ++i) {
        const std::string_view code = kCodes[i];
        if (std::tolower(static_cast<unsigned char>(tag[0])) == code[0] &&
            std::tolower(static_cast<unsigned char>(tag[1])) == code[1])
          return static_cast<index::IndexLanguage>(i);
      }
    }
  }
  if (principal.organisation.default_locale)
    return static_cast<index::IndexLanguage>(*principal.organisation.default_locale);
  return 0;
}

Result<std::vector<index::ReaderKey>> caller_reader_keys(const AppState& state, const Principal& principal,
                                                         std::string_view organisation_id) {
  std::vector<index::ReaderKey> keys;
  auto memberships = state.stores.workspaces->list_user_memberships(organisation_id, principal.user_id());
  if (!memberships) return std::unexpected(store_failure(std::move(memberships.error())));
  for (const WorkspaceMemberRecord& member : *memberships) {
    keys.push_back(index::ReaderKey{index::ReaderKind::Space, member.workspace_id});
    if (principal.service_identity || !state.stores.channels) continue;
    auto channels = state.stores.channels->list_user_channels(organisation_id, member.workspace_id,
                                                              principal.user_id());
    if (!channels) return std::unexpected(store_failure(std::move(channels.error())));
    for (std::string& channel : *channels) keys.push_back(index::ReaderKey{index::ReaderKind::Channel, channel});
  }
  keys.push_back(index::ReaderKey{principal.service_identity ? index::ReaderKind::ServiceIdentity
                                                              : index::ReaderKind::User,
                                  principal.user_id()});
  return keys;
}

std::vector<index::ReaderKey> space_readers(const std::vector<std::string>& space_ids) {
  std::vector<index::ReaderKey> keys;
  for (const std::string& id : space_ids) keys.push_back(index::ReaderKey{index::ReaderKind::Space, id});
  return keys;
}

Result<SearchResults> search_hits(const AppState& state, const SearchCaller& caller, std::string_view organisation_id,
                                  const std::vector<index::ReaderKey>& readers, const SearchQuery& query,
                                  index::IndexLanguage language) {
  if (!state.search_backend) return std::unexpected(unavailable());
  const std::size_t chars = count_scalars(trim_white_space(query.q));
  if (chars < 1 || chars > kMaxSearchChars)
    return std::unexpected(AppError::validation("q", "length", "q must have 1-200 characters"));
  const std::uint32_t limit = query.limit.value_or(kDefaultSearchLimit);
  if (limit < 1 || limit > kMaxSearchLimit)
    return std::unexpected(AppError::validation("limit", "range", "limit must be 1-50"));
  auto offset = decode_offset(query.cursor);
  if (!offset) return std::unexpected(std::move(offset.error()));
  auto asked = parse_kinds(query.kinds);
  if (!asked) return std::unexpected(std::move(asked.error()));
  auto kinds = allowed_kinds(caller, std::move(*asked));
  if (!kinds) return std::unexpected(std::move(kinds.error()));

  index::SearchRequest request;
  request.q = query.q;
  request.readers = readers;
  request.kinds = std::move(*kinds);
  request.workspace_id = query.workspace_id;
  request.author = query.author;
  request.near_workspace_id = query.near_workspace_id;
  if (query.from) request.from = query.from->seconds;
  if (query.to) request.to = query.to->seconds;
  request.sort = query.sort == SearchSort::Recent ? index::SortOrder::Recent : index::SortOrder::Relevance;
  request.language = language;
  request.offset = *offset;
  request.limit = std::uint64_t{limit} * 2;
  request.stop = caller.stop;

  HitChecker checker(state, caller, organisation_id, request);
  SearchResults answer;
  std::uint64_t consumed = *offset;
  for (int batch = 0;; ++batch) {
    auto results = state.search_backend->query(organisation_id, request);
    if (!results) return std::unexpected(unavailable());
    std::size_t taken = 0;
    for (const Hit& hit : results->hits) {
      if (answer.items.size() >= limit) break;
      ++taken;
      ++consumed;
      auto item = checker.check(hit);
      if (!item) return std::unexpected(std::move(item.error()));
      if (*item) answer.items.push_back(std::move(**item));
    }
    if (answer.items.size() >= limit) {
      if (results->more || taken < results->hits.size()) answer.next_cursor = encode_cursor(std::to_string(consumed));
      return answer;
    }
    const bool used_up = !results->more && consumed >= request.offset + results->hits.size();
    if (used_up) return answer;
    // A short page after the last batch this request may ask for resumes where it
    // stopped.
    if (batch + 1 >= kMaxBatches || caller.stop.stop_requested()) {
      answer.next_cursor = encode_cursor(std::to_string(consumed));
      return answer;
    }
    request.offset = consumed;
  }
}

Result<SearchResults> run_search(const AppState& state, const SearchCaller& caller, std::string_view organisation_id,
                                 const SearchQuery& query, index::IndexLanguage language) {
  if (!state.search_backend) return std::unexpected(unavailable());
  auto readers = caller_reader_keys(state, *caller.principal, organisation_id);
  if (!readers) return std::unexpected(std::move(readers.error()));
  return search_hits(state, caller, organisation_id, *readers, query, language);
}

}  // namespace rux::fulltext
