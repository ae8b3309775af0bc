// How the index maps its schema onto the engine (Xapian): shared by writing and queries.
//
// Keyword fields are boolean terms under a one-letter prefix (values too long for a
// term are hashed); analysed fields are positional terms under their own prefix; the
// numbers are value slots (sortable encoding) for ranges and recent order; stored fields
// are the document data. The schema list sits in the database metadata.
#pragma once

#include <xapian.h>

#include <array>
#include <map>
#include <vector>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "index/index.hpp"

namespace rux::index {

namespace prefix {
inline constexpr std::string_view kId = "Q";
inline constexpr std::string_view kKind = "K";
inline constexpr std::string_view kWorkspace = "W";
inline constexpr std::string_view kEntry = "E";
inline constexpr std::string_view kConversation = "C";
inline constexpr std::string_view kChannel = "H";
inline constexpr std::string_view kMessage = "M";
inline constexpr std::string_view kReaders = "R";
inline constexpr std::string_view kAuthor = "A";
inline constexpr std::string_view kStatus = "S";
inline constexpr std::string_view kTitle = "T";
inline constexpr std::string_view kPath = "P";
inline constexpr std::string_view kBody = "B";
// Language copies: "XT" or "XB" and the upper-case code ("XTEN", "XBEL").
[[nodiscard]] std::string title_of(std::size_t language);
[[nodiscard]] std::string body_of(std::size_t language);
}  // namespace prefix

enum Slot : Xapian::valueno { kCreatedAt = 0, kUpdatedAt = 1, kRevision = 2, kEditedAt = 3 };

inline constexpr std::string_view kSchemaKey = "rux_schema";

// A keyword term: the prefix and the value, or the value's SHA-256 when the term would
// pass the engine's length limit.
[[nodiscard]] std::string keyword_term(std::string_view prefix, std::string_view value);

// Stored fields of a document, in the document data.
struct StoredFields {
  std::string id;
  std::optional<std::string> kind;
  std::string workspace_id;
  std::optional<std::string> entry_id, conversation_id, channel_id, message_id, author;
  std::optional<std::int64_t> created_at, updated_at, edited_at;
  std::optional<std::uint64_t> revision;
  std::string title, path, body;
};
[[nodiscard]] std::string encode_stored(const StoredFields& fields);
[[nodiscard]] std::optional<StoredFields> decode_stored(std::string_view data);

// The schema list as it is kept in the metadata.
[[nodiscard]] std::string schema_text();

// The folded terms of one field with their document frequencies, sorted by bytes: what
// fuzzy matching walks. Built from the term list on first use after each commit.
struct Vocabulary {
  std::vector<std::string> terms;
  std::vector<Xapian::doccount> frequencies;
};

struct Engine {
  std::string path;
  std::uint64_t id = 0;  // process-unique, keys the per-thread reader handles
  // Bumped after each commit that moves readers on.
  std::atomic<std::uint64_t> reader_generation{0};
  // Alive while the index is: per-thread handles of dropped indexes are pruned by it.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  std::mutex vocabulary_mu;
  std::uint64_t vocabulary_generation = 0;
  std::map<std::string, std::shared_ptr<const Vocabulary>, std::less<>> vocabularies;

  mutable std::mutex writer_mu;
  std::unique_ptr<Xapian::WritableDatabase> writer;  // in an open transaction
};

// This thread's reader of the index at its latest published generation.
[[nodiscard]] Xapian::Database& thread_reader(Engine& engine);
// The vocabulary of one field prefix as `db` holds it.
[[nodiscard]] std::shared_ptr<const Vocabulary> field_vocabulary(Engine& engine, Xapian::Database& db,
                                                                 const std::string& field_prefix);
// The field's terms (with `field_prefix` in front) within `distance` edits of `token`,
// or, when `as_prefix`, that begin with a text within `distance` edits of it: the closest
// and then the most frequent first, at most kMaxExpansionTerms of them. Ends early, with
// what it found, once `stop` is set.
[[nodiscard]] std::vector<std::string> fuzzy_terms(const Vocabulary& vocabulary, const std::string& field_prefix,
                                                   const std::string& token, std::uint32_t distance, bool as_prefix,
                                                   const std::stop_token& stop);
// Reopens this thread's reader (after the database changed underneath it).
void refresh_thread_reader(Engine& engine);

}  // namespace rux::index
