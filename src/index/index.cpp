#include "index/index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "base/crypto.hpp"
#include "base/unicode_text.hpp"
#include "index/index_internal.hpp"

namespace rux::index {

// ----- Errors ---------------------------------------------------------------------------

IndexError IndexError::engine(std::string_view cause) {
  return {IndexErrorKind::Engine, "index: " + std::string(cause)};
}
IndexError IndexError::directory(std::string_view cause) {
  return {IndexErrorKind::Directory, "index directory: " + std::string(cause)};
}
IndexError IndexError::io(std::string_view cause) { return {IndexErrorKind::Io, "index files: " + std::string(cause)}; }
IndexError IndexError::invalid_id(std::string_view id) {
  return {IndexErrorKind::InvalidId, "not a valid id: " + std::string(id)};
}
IndexError IndexError::corrupt(std::string_view detail) {
  return {IndexErrorKind::Corrupt, "the index is corrupt: " + std::string(detail)};
}

// ----- Schema -----------------------------------------------------------------------------

std::vector<FieldSpec> build_index_schema() {
  constexpr std::uint8_t kKeywordStored = kKeyword | kStored | kFast;
  constexpr std::uint8_t kNumber = kIndexed | kStored | kFast;
  std::vector<FieldSpec> fields = {
      {"id", FieldType::Text, kKeywordStored, ""},
      {"kind", FieldType::Text, kKeywordStored, ""},
      {"workspace_id", FieldType::Text, kKeywordStored, ""},
      {"entry_id", FieldType::Text, kKeywordStored, ""},
      {"conversation_id", FieldType::Text, kKeywordStored, ""},
      {"channel_id", FieldType::Text, kKeywordStored, ""},
      {"message_id", FieldType::Text, kKeywordStored, ""},
      {"readers", FieldType::Text, kKeyword, ""},
      {"author", FieldType::Text, kKeywordStored, ""},
      {"status", FieldType::Text, kKeyword, ""},
      {"created_at", FieldType::I64, kNumber, ""},
      {"updated_at", FieldType::I64, kNumber, ""},
      {"revision", FieldType::U64, kNumber, ""},
      {"edited_at", FieldType::I64, kNumber, ""},
      {"title", FieldType::Text, kAnalyzed | kStored, "rux_folded"},
      {"path", FieldType::Text, kAnalyzed | kStored, "rux_folded"},
      {"body", FieldType::Text, kAnalyzed | kStored, "rux_folded"},
  };
  for (std::size_t l = 0; l < kLanguageCount; ++l) {
    const std::string code(kLanguageCodes[l]);
    const std::string analyzer = "rux_stem_" + code;
    fields.push_back({"title_" + code, FieldType::Text, kAnalyzed, analyzer});
    fields.push_back({"body_" + code, FieldType::Text, kAnalyzed, analyzer});
  }
  return fields;
}

std::string schema_text() {
  std::string out;
  for (const auto& f : build_index_schema()) {
    out += f.name;
    out += ' ';
    out += std::to_string(static_cast<int>(f.type));
    out += ' ';
    out += std::to_string(f.options);
    out += ' ';
    out += f.analyzer;
    out += '\n';
  }
  return out;
}

namespace prefix {
namespace {
std::string upper(std::string_view code) {
  std::string out(code);
  for (char& c : out) c = static_cast<char>(c - 32);
  return out;
}
}  // namespace
std::string title_of(std::size_t language) { return "XT" + upper(kLanguageCodes[language]); }
std::string body_of(std::size_t language) { return "XB" + upper(kLanguageCodes[language]); }
}  // namespace prefix

std::string keyword_term(std::string_view prefix, std::string_view value) {
  // The engine refuses terms over 245 bytes; leave room and hash longer values so that
  // equal values still meet.
  constexpr std::size_t kMaxTermBytes = 240;
  std::string term(prefix);
  if (prefix.size() + value.size() <= kMaxTermBytes) {
    term.append(value);
  } else {
    term += '#';
    term += hex_lower(sha256(value));
  }
  return term;
}

// ----- Stored fields ----------------------------------------------------------------------

namespace {

enum StoredTag : char {
  kTagId = 'i', kTagKind = 'k', kTagWorkspace = 'w', kTagEntry = 'e', kTagConversation = 'c',
  kTagChannel = 'h', kTagMessage = 'm', kTagAuthor = 'a', kTagCreated = 'C', kTagUpdated = 'U',
  kTagEdited = 'E', kTagRevision = 'R', kTagTitle = 't', kTagPath = 'p', kTagBody = 'b',
};

void put(std::string& out, char tag, std::string_view value) {
  out += tag;
  std::uint64_t n = value.size();
  do {
    unsigned char b = n & 0x7F;
    n >>= 7;
    if (n) b |= 0x80;
    out += static_cast<char>(b);
  } while (n);
  out.append(value);
}

template <class T>
std::optional<T> read_number(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string encode_stored(const StoredFields& f) {
  std::string out;
  put(out, kTagId, f.id);
  if (f.kind) put(out, kTagKind, *f.kind);
  put(out, kTagWorkspace, f.workspace_id);
  if (f.entry_id) put(out, kTagEntry, *f.entry_id);
  if (f.conversation_id) put(out, kTagConversation, *f.conversation_id);
  if (f.channel_id) put(out, kTagChannel, *f.channel_id);
  if (f.message_id) put(out, kTagMessage, *f.message_id);
  if (f.author) put(out, kTagAuthor, *f.author);
  if (f.created_at) put(out, kTagCreated, std::to_string(*f.created_at));
  if (f.updated_at) put(out, kTagUpdated, std::to_string(*f.updated_at));
  if (f.edited_at) put(out, kTagEdited, std::to_string(*f.edited_at));
  if (f.revision) put(out, kTagRevision, std::to_string(*f.revision));
  put(out, kTagTitle, f.title);
  put(out, kTagPath, f.path);
  put(out, kTagBody, f.body);
  return out;
}

std::optional<StoredFields> decode_stored(std::string_view data) {
  StoredFields f;
  std::size_t i = 0;
  while (i < data.size()) {
    const char tag = data[i++];
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      if (i >= data.size() || shift > 63) return std::nullopt;
      const auto b = static_cast<unsigned char>(data[i++]);
      n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    if (n > data.size() - i) return std::nullopt;
    const std::string_view v = data.substr(i, n);
    i += n;
    switch (tag) {
      case kTagId: f.id = v; break;
      case kTagKind: f.kind = std::string(v); break;
      case kTagWorkspace: f.workspace_id = v; break;
      case kTagEntry: f.entry_id = std::string(v); break;
      case kTagConversation: f.conversation_id = std::string(v); break;
      case kTagChannel: f.channel_id = std::string(v); break;
      case kTagMessage: f.message_id = std::string(v); break;
      case kTagAuthor: f.author = std::string(v); break;
      case kTagCreated: f.created_at = read_number<std::int64_t>(v); break;
      case kTagUpdated: f.updated_at = read_number<std::int64_t>(v); break;
      case kTagEdited: f.edited_at = read_number<std::int64_t>(v); break;
      case kTagRevision: f.revision = read_number<std::uint64_t>(v); break;
      case kTagTitle: f.title = v; break;
      case kTagPath: f.path = v; break;
      case kTagBody: f.body = v; break;
      default: break;
    }
  }
  return f;
}

// ----- Reader handles ---------------------------------------------------------------------

namespace {

std::atomic<std::uint64_t> g_engine_ids{0};
std::atomic<std::uint64_t> g_write_sequence{0};

// Xapian database handles are not shared between threads: each reading thread keeps
// its own per index and reopens it when a commit has moved the index on.
struct ThreadReader {
  std::weak_ptr<int> alive;
  std::uint64_t generation = 0;
  Xapian::Database db;
};

std::unordered_map<std::uint64_t, ThreadReader>& thread_readers() {
  thread_local std::unordered_map<std::uint64_t, ThreadReader> readers;
  return readers;
}

}  // namespace

Xapian::Database& thread_reader(Engine& engine) {
  auto& readers = thread_readers();
  if (readers.size() > 8) std::erase_if(readers, [](const auto& kv) { return kv.second.alive.expired(); });
  const std::uint64_t generation = engine.reader_generation.load();
  auto it = readers.find(engine.id);
  if (it == readers.end()) {
    it = readers.emplace(engine.id, ThreadReader{engine.alive, generation, Xapian::Database(engine.path)}).first;
  } else if (it->second.generation != generation) {
    it->second.db.reopen();
    it->second.generation = generation;
  }
  return it->second.db;
}

std::shared_ptr<const Vocabulary> field_vocabulary(Engine& engine, Xapian::Database& db,
                                                   const std::string& field_prefix) {
  std::lock_guard lock(engine.vocabulary_mu);
  const std::uint64_t generation = engine.reader_generation.load();
  if (engine.vocabulary_generation != generation) {
    engine.vocabularies.clear();
    engine.vocabulary_generation = generation;
  }
  auto& slot = engine.vocabularies[field_prefix];
  if (!slot) {
    auto v = std::make_shared<Vocabulary>();
    for (auto it = db.allterms_begin(field_prefix); it != db.allterms_end(field_prefix); ++it) {
      v->terms.push_back((*it).substr(field_prefix.size()));
      v->frequencies.push_back(it.get_termfreq());
    }
    slot = std::move(v);
  }
  return slot;
}

void refresh_thread_reader(Engine& engine) {
  auto& readers = thread_readers();
  auto it = readers.find(engine.id);
  if (it == readers.end()) return;
  it->second.db.reopen();
  it->second.generation = engine.reader_generation.load();
}

// ----- Open indexes -----------------------------------------------------------------------

OrgIndex::OrgIndex(std::filesystem::path dir) : dir_(std::move(dir)), engine_(std::make_unique<Engine>()) {
  engine_->path = dir_.string();
  engine_->id = ++g_engine_ids;
}

OrgIndex::~OrgIndex() {
  std::lock_guard lock(engine_->writer_mu);
  if (engine_->writer) {
    // An index dropped with uncommitted writes loses them, as a process end would.
    try {
      engine_->writer->cancel_transaction();
      engine_->writer->close();
    } catch (const Xapian::Error&) {
    }
  }
}

bool OrgIndex::has_writer() const {
  std::lock_guard lock(engine_->writer_mu);
  return engine_->writer != nullptr;
}

IndexResult<> check_index_org_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return std::unexpected(IndexError::invalid_id(id));
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::unexpected(IndexError::invalid_id(id));
  }
  return {};
}

std::filesystem::path index_org_dir(const std::filesystem::path& root, std::string_view org_id) {
  return root / "orgs" / std::string(org_id);
}

std::optional<std::uint64_t> parse_generation_name(std::string_view text) {
  if (text.empty() || text[0] != 'g') return std::nullopt;
  text.remove_prefix(1);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec(errno, std::system_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::error_code ec(errno, std::system_category());
    ::close(fd);
    return std::unexpected(ec);
  }
  if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

IndexResult<> index_write_checkpoint(const std::filesystem::path& dir, std::uint64_t value) {
  auto written = write_file_atomically(dir / "checkpoint", std::to_string(value));
  if (!written) return std::unexpected(IndexError::io(written.error().message()));
  return {};
}

IndexResult<std::shared_ptr<OrgIndex>> index_open_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(IndexError::io(ec.message()));
  if (!std::filesystem::is_directory(dir, ec)) return std::unexpected(IndexError::directory("not a folder"));
  const std::string wanted = schema_text();
  try {
    if (std::filesystem::exists(dir / "iamglass", ec)) {
      Xapian::Database db(dir.string());
      if (db.get_metadata(std::string(kSchemaKey)) != wanted)
        return std::unexpected(IndexError::engine("the stored schema differs from this program's"));
    } else {
      Xapian::WritableDatabase db(dir.string(), Xapian::DB_CREATE_OR_OPEN | Xapian::DB_BACKEND_GLASS);
      db.set_metadata(std::string(kSchemaKey), wanted);
      db.commit();
      db.close();
    }
    auto index = std::make_shared<OrgIndex>(dir);
    (void)thread_reader(index->engine());
    return index;
  } catch (const Xapian::DatabaseOpeningError& e) {
    return std::unexpected(IndexError::directory(e.get_description()));
  } catch (const Xapian::Error& e) {
    return std::unexpected(IndexError::engine(e.get_description()));
  }
}

IndexResult<std::shared_ptr<OrgIndex>> index_open_current(SearchIndexes& indexes, std::string_view org_id) {
  if (auto ok = check_index_org_id(org_id); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(indexes.mu_);
  if (auto it = indexes.open_.find(org_id); it != indexes.open_.end()) return it->second;
  const std::filesystem::path org_dir = index_org_dir(indexes.root_, org_id);
  std::string generation;
  {
    std::ifstream in(org_dir / "current", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      if (in.bad()) return std::unexpected(IndexError::io("cannot read current"));
      generation = std::string(trim_white_space(text.str()));
    } else {
      std::error_code ec;
      const bool exists = std::filesystem::exists(org_dir / "current", ec);
      if (exists || (ec && ec != std::errc::no_such_file_or_directory))
        return std::unexpected(IndexError::io("cannot read current: " + (ec ? ec.message() : std::string("unreadable"))));
      generation = "g1";
      std::filesystem::create_directories(org_dir / generation, ec);
      if (ec) return std::unexpected(IndexError::io(ec.message()));
      if (auto w = write_file_atomically(org_dir / "current", generation); !w)
        return std::unexpected(IndexError::io(w.error().message()));
    }
  }
  // The name is used as a folder below the organisation's: refuse one that would climb out.
  if (generation.empty() || generation.find('/') != std::string::npos || generation == "." || generation == "..")
    return std::unexpected(IndexError::io("current names no generation: " + generation));
  auto index = index_open_dir(org_dir / generation);
  if (!index) return std::unexpected(index.error());
  indexes.open_.insert_or_assign(std::string(org_id), *index);
  return *index;
}

void index_replace_open(SearchIndexes& indexes, std::string_view org_id, std::shared_ptr<OrgIndex> index) {
  std::lock_guard lock(indexes.mu_);
  indexes.open_.insert_or_assign(std::string(org_id), std::move(index));
}

IndexResult<> index_commit(OrgIndex& index) {
  Engine& e = index.engine();
  std::lock_guard lock(e.writer_mu);
  if (!e.writer) return {};
  try {
    e.writer->commit_transaction();
    e.writer->begin_transaction(true);
  } catch (const Xapian::Error& err) {
    return std::unexpected(IndexError::engine(err.get_description()));
  }
  ++e.reader_generation;
  return {};
}

IndexResult<> index_close_writer(OrgIndex& index) {
  Engine& e = index.engine();
  std::lock_guard lock(e.writer_mu);
  std::unique_ptr<Xapian::WritableDatabase> writer = std::move(e.writer);
  if (!writer) return {};
  try {
    writer->commit_transaction();
    writer->close();
  } catch (const Xapian::Error& err) {
    return std::unexpected(IndexError::engine(err.get_description()));
  }
  ++e.reader_generation;
  return {};
}

IndexResult<> index_trim_writers(SearchIndexes& indexes) {
  std::vector<std::shared_ptr<OrgIndex>> all;
  {
    std::lock_guard lock(indexes.mu_);
    for (const auto& [id, index] : indexes.open_) all.push_back(index);
  }
  std::vector<std::pair<std::uint64_t, std::shared_ptr<OrgIndex>>> writing;
  for (auto& index : all) {
    std::lock_guard lock(index->engine().writer_mu);
    if (index->engine().writer) writing.emplace_back(index->last_write(), index);
  }
  if (writing.size() <= kMaxOpenWriters) return {};
  std::stable_sort(writing.begin(), writing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t excess = writing.size() - kMaxOpenWriters;
  for (std::size_t i = 0; i < excess; ++i) {
    if (auto closed = index_close_writer(*writing[i].second); !closed) return closed;
  }
  return {};
}

// ----- Writing ----------------------------------------------------------------------------

std::string ReaderKey::text() const {
  switch (kind) {
    case ReaderKind::Space: return "ws:" + id;
    case ReaderKind::Channel: return "ch:" + id;
    case ReaderKind::User: return "u:" + id;
    case ReaderKind::ServiceIdentity: return "si:" + id;
  }
  return id;
}

namespace {

// Runs `work` on the index's writer under the writer lock, opening the writer first
// when there is none, and stamps the index as the most recent write.
template <class Work>
IndexResult<> with_writer(Engine& e, std::atomic<std::uint64_t>& last_write, Work work) {
  std::lock_guard lock(e.writer_mu);
  try {
    if (!e.writer) {
      auto writer = std::make_unique<Xapian::WritableDatabase>(e.path, Xapian::DB_OPEN);
      // Changes stay in memory until `index_commit`: no flush behind the caller's back.
      writer->begin_transaction(true);
      e.writer = std::move(writer);
    }
    last_write.store(++g_write_sequence);
    work(*e.writer);
  } catch (const Xapian::Error& err) {
    return std::unexpected(IndexError::engine(err.get_description()));
  }
  return {};
}

void index_analyzed(Xapian::Document& doc, std::string_view prefix, Analyzer analyzer, std::string_view text,
                    Xapian::termpos base) {
  for (const Token& t : analyze_tokens(analyzer, text)) {
    std::string term(prefix);
    term += t.text;
    doc.add_posting(term, base + t.position);
  }
}

void add_keyword(Xapian::Document& doc, std::string_view prefix, std::string_view value) {
  doc.add_boolean_term(keyword_term(prefix, value));
}

}  // namespace

IndexResult<> index_upsert_document(OrgIndex& index, const IndexDocument& d) {
  const std::size_t language = language_position(choose_language(index.detector, d.title, d.body, d.language));
  const std::string_view kind_word = enum_text(d.kind);

  Xapian::Document doc;
  const std::string id_term = keyword_term(prefix::kId, d.id);
  doc.add_boolean_term(id_term);
  add_keyword(doc, prefix::kKind, kind_word);
  add_keyword(doc, prefix::kWorkspace, d.workspace_id);
  add_keyword(doc, prefix::kStatus, d.trashed ? "trashed" : "active");
  doc.add_value(kCreatedAt, Xapian::sortable_serialise(static_cast<double>(d.created_at)));
  doc.add_value(kUpdatedAt, Xapian::sortable_serialise(static_cast<double>(d.updated_at)));
  doc.add_value(kRevision, Xapian::sortable_serialise(static_cast<double>(d.revision)));
  // Positions start at 1 (the engine's convention); each field has its own prefix, so
  // phrases never run from one field into another.
  index_analyzed(doc, prefix::kTitle, Analyzer::Folded, d.title, 1);
  index_analyzed(doc, prefix::kPath, Analyzer::Folded, d.path, 1);
  index_analyzed(doc, prefix::kBody, Analyzer::Folded, d.body, 1);
  const Analyzer stemmer = stem_analyzer(static_cast<IndexLanguage>(language));
  index_analyzed(doc, prefix::title_of(language), stemmer, d.title, 1);
  index_analyzed(doc, prefix::body_of(language), stemmer, d.body, 1);
  if (d.entry_id) add_keyword(doc, prefix::kEntry, *d.entry_id);
  if (d.conversation_id) add_keyword(doc, prefix::kConversation, *d.conversation_id);
  if (d.channel_id) add_keyword(doc, prefix::kChannel, *d.channel_id);
  if (d.message_id) add_keyword(doc, prefix::kMessage, *d.message_id);
  if (d.author) add_keyword(doc, prefix::kAuthor, *d.author);
  if (d.edited_at) doc.add_value(kEditedAt, Xapian::sortable_serialise(static_cast<double>(*d.edited_at)));
  for (const ReaderKey& r : d.readers) add_keyword(doc, prefix::kReaders, r.text());

  StoredFields stored;
  stored.id = d.id;
  stored.kind = std::string(kind_word);
  stored.workspace_id = d.workspace_id;
  stored.entry_id = d.entry_id;
  stored.conversation_id = d.conversation_id;
  stored.channel_id = d.channel_id;
  stored.message_id = d.message_id;
  stored.author = d.author;
  stored.created_at = d.created_at;
  stored.updated_at = d.updated_at;
  stored.edited_at = d.edited_at;
  stored.revision = d.revision;
  stored.title = d.title;
  stored.path = d.path;
  stored.body = d.body;
  doc.set_data(encode_stored(stored));

  return with_writer(index.engine(), index.last_write_,
                     [&](Xapian::WritableDatabase& db) { db.replace_document(id_term, doc); });
}

IndexResult<> index_delete_document(OrgIndex& index, std::string_view id) {
  const std::string term = keyword_term(prefix::kId, id);
  return with_writer(index.engine(), index.last_write_, [&](Xapian::WritableDatabase& db) { db.delete_document(term); });
}

IndexResult<> index_delete_scope(OrgIndex& index, const DeleteScope& scope) {
  std::string_view p;
  switch (scope.kind) {
    case DeleteScopeKind::Conversation: p = prefix::kConversation; break;
    case DeleteScopeKind::Channel: p = prefix::kChannel; break;
    case DeleteScopeKind::Space: p = prefix::kWorkspace; break;
    case DeleteScopeKind::Entry: p = prefix::kEntry; break;
  }
  const std::string term = keyword_term(p, scope.id);
  return with_writer(index.engine(), index.last_write_, [&](Xapian::WritableDatabase& db) { db.delete_document(term); });
}

IndexResult<> search_reindex_subtree(OrgIndex& index, const SubtreeSource& source, std::string_view folder_id) {
  auto entries = source.walk(folder_id);
  if (!entries) return std::unexpected(entries.error());
  for (const SubtreeEntry& entry : *entries) {
    if (!entry.is_folder) {
      if (auto done = source.reindex_file(index, entry.id); !done) return done;
      continue;
    }
    if (auto deleted = index_delete_document(index, "folder:" + entry.id); !deleted) return deleted;
    auto document = source.folder_document(entry.id);
    if (!document) return std::unexpected(document.error());
    if (*document) {
      if (auto written = index_upsert_document(index, **document); !written) return written;
    }
  }
  return {};
}

}  // namespace rux::index
