// One organisation's full-text index on disk: its schema, its folders and generations,
// the registry that opens each index once, and writing documents into it.
//
// Layout below the search root: `checkpoint` (a decimal number), and `orgs/<org id>/`
// holding `current` (the name of the generation in use, for example "g1") beside the
// generation folders g1, g2, ... Each generation is one engine database. A write is
// invisible to searches until `index_commit` (or `index_close_writer`) commits it and
// moves the readers on; nothing commits by itself. Queries are in index/query.hpp.
//
// Every operation here blocks (file and engine work): run it on the blocking pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "index/analysis.hpp"
#include "records/search_results.hpp"

namespace rux::index {

// ----- Errors ---------------------------------------------------------------------------

enum class IndexErrorKind : std::uint8_t { Engine, Directory, Io, InvalidId, Corrupt };

struct IndexError {
  IndexErrorKind kind = IndexErrorKind::Engine;
  std::string message;  // "index: ...", "index directory: ...", "index files: ...", ...

  static IndexError engine(std::string_view cause);
  static IndexError directory(std::string_view cause);
  static IndexError io(std::string_view cause);
  static IndexError invalid_id(std::string_view id);
  static IndexError corrupt(std::string_view detail);
  friend bool operator==(const IndexError&, const IndexError&) = default;
};

template <class T = void>
using IndexResult = std::expected<T, IndexError>;

// ----- Schema -----------------------------------------------------------------------------

enum class FieldType : std::uint8_t { Text, I64, U64 };
enum FieldOption : std::uint8_t {
  kKeyword = 1,   // the whole value is one term
  kStored = 2,    // returned with hits
  kFast = 4,      // also a per-document column
  kAnalyzed = 8,  // cut into terms with positions
  kIndexed = 16,  // numbers: exact and range queries
};
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::Text;
  std::uint8_t options = 0;
  std::string analyzer;  // analyzed fields only
};
inline constexpr std::size_t kSchemaFieldCount = 31;
// The 31 fields in their fixed order; an index stored with another list is refused.
[[nodiscard]] std::vector<FieldSpec> build_index_schema();

// ----- Documents --------------------------------------------------------------------------

using DocumentKind = HitKind;

enum class ReaderKind : std::uint8_t { Space, Channel, User, ServiceIdentity };
// Who may see a document; a search sees it when one of its keys is among the readers.
struct ReaderKey {
  ReaderKind kind = ReaderKind::Space;
  std::string id;
  // "ws:<id>", "ch:<id>", "u:<id>" or "si:<id>".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const ReaderKey&, const ReaderKey&) = default;
};

struct IndexDocument {
  std::string id;  // "file:<id>", "folder:<id>", "content:<id>", "conversation:<id>", "message:<c>:<m>"
  DocumentKind kind = DocumentKind::File;
  std::string workspace_id;
  std::vector<ReaderKey> readers;
  std::string title;
  std::string path;
  std::string body;
  std::optional<std::string> entry_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> channel_id;
  std::optional<std::string> message_id;
  std::optional<std::string> author;
  std::int64_t created_at = 0;  // seconds since the Unix epoch
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> edited_at;
  std::uint64_t revision = 0;
  bool trashed = false;
  IndexLanguage language = 0;  // the hint when detection gives no usable answer
};

enum class DeleteScopeKind : std::uint8_t { Conversation, Channel, Space, Entry };
struct DeleteScope {
  DeleteScopeKind kind = DeleteScopeKind::Conversation;
  std::string id;
};

// ----- Open indexes -----------------------------------------------------------------------

struct Engine;  // the engine's database handles (index/index_internal.hpp)

// One organisation's open index, shared by everyone who searches or writes it.
class OrgIndex {
 public:
  explicit OrgIndex(std::filesystem::path dir);
  ~OrgIndex();
  OrgIndex(const OrgIndex&) = delete;
  OrgIndex& operator=(const OrgIndex&) = delete;

  [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_; }
  // Sequence number of the latest write (0 when never written since opening).
  [[nodiscard]] std::uint64_t last_write() const noexcept { return last_write_.load(); }
  [[nodiscard]] bool has_writer() const;

  // Names the language of documents on upsert; tests put a fixed answer here.
  LanguageDetector detector = detect_language;

  Engine& engine() noexcept { return *engine_; }

 private:
  friend IndexResult<> index_commit(OrgIndex&);
  friend IndexResult<> index_close_writer(OrgIndex&);
  friend IndexResult<> index_upsert_document(OrgIndex&, const IndexDocument&);
  friend IndexResult<> index_delete_document(OrgIndex&, std::string_view);
  friend IndexResult<> index_delete_scope(OrgIndex&, const DeleteScope&);

  std::filesystem::path dir_;
  std::atomic<std::uint64_t> last_write_{0};
  std::unique_ptr<Engine> engine_;
};

// The registry of open indexes below one search root, one per organisation.
class SearchIndexes {
 public:
  explicit SearchIndexes(std::filesystem::path root) : root_(std::move(root)) {}
  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }

 private:
  friend IndexResult<std::shared_ptr<OrgIndex>> index_open_current(SearchIndexes&, std::string_view);
  friend IndexResult<> index_trim_writers(SearchIndexes&);
  friend void index_replace_open(SearchIndexes&, std::string_view, std::shared_ptr<OrgIndex>);

  std::filesystem::path root_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<OrgIndex>, std::less<>> open_;
};

// At most this many indexes keep a writer open after `index_trim_writers`.
inline constexpr std::size_t kMaxOpenWriters = 16;

[[nodiscard]] IndexResult<> check_index_org_id(std::string_view id);
[[nodiscard]] std::filesystem::path index_org_dir(const std::filesystem::path& root, std::string_view org_id);
// "g" and an unsigned 64-bit decimal number with an optional leading "+".
[[nodiscard]] std::optional<std::uint64_t> parse_generation_name(std::string_view text);
// Writes `<path minus extension>.tmp`, flushes it to disk and renames it over `path`.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                                         std::string_view bytes);
[[nodiscard]] IndexResult<> index_write_checkpoint(const std::filesystem::path& dir, std::uint64_t value);

// The organisation's index of the generation named by `current` (g1, created, when
// there is none), opened once and shared.
[[nodiscard]] IndexResult<std::shared_ptr<OrgIndex>> index_open_current(SearchIndexes& indexes,
                                                                        std::string_view org_id);
// Puts an index into the registry in place of the organisation's entry (the switch-over
// of a rebuild).
void index_replace_open(SearchIndexes& indexes, std::string_view org_id, std::shared_ptr<OrgIndex> index);
// Opens (or creates, with the schema) one generation folder.
[[nodiscard]] IndexResult<std::shared_ptr<OrgIndex>> index_open_dir(const std::filesystem::path& dir);

// Makes every write since the last commit durable and visible to later searches.
[[nodiscard]] IndexResult<> index_commit(OrgIndex& index);
// Commits and closes the writer; the next write opens another.
[[nodiscard]] IndexResult<> index_close_writer(OrgIndex& index);
// Closes the least recently written writers until at most 16 stay open.
[[nodiscard]] IndexResult<> index_trim_writers(SearchIndexes& indexes);

// ----- Writing ----------------------------------------------------------------------------
// None of these commits.

// Replaces the document with the same id (or adds it).
[[nodiscard]] IndexResult<> index_upsert_document(OrgIndex& index, const IndexDocument& document);
[[nodiscard]] IndexResult<> index_delete_document(OrgIndex& index, std::string_view id);
// Removes every document whose conversation, channel, space or entry is the scope's id.
[[nodiscard]] IndexResult<> index_delete_scope(OrgIndex& index, const DeleteScope& scope);

// What re-indexing a folder's subtree needs from the file side: the entries below the
// folder (depth first), the re-indexing of one file, and a folder's current document
// (none when the folder no longer exists).
struct SubtreeEntry {
  bool is_folder = false;
  std::string id;
};
struct SubtreeSource {
  std::function<IndexResult<std::vector<SubtreeEntry>>(std::string_view folder_id)> walk;
  std::function<IndexResult<>(OrgIndex&, std::string_view file_id)> reindex_file;
  std::function<IndexResult<std::optional<IndexDocument>>(std::string_view folder_id)> folder_document;
};
// Re-indexes everything below a folder (not the folder itself); the first error stops
// the walk. Nothing is committed.
[[nodiscard]] IndexResult<> search_reindex_subtree(OrgIndex& index, const SubtreeSource& source,
                                                   std::string_view folder_id);

}  // namespace rux::index
