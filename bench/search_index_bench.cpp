// Our full-text index against an SQLite FTS5 table over the same seeded corpus.
//
// The corpus: `count` documents (default 100,000) with a title of 2 to 6 words, a folder
// path and a body of 150 to 350 words, drawn from Zipf-distributed vocabularies of five
// languages (generated words plus each language's common words at the top ranks), each
// document visible to one of 20 spaces. Both sides index title, path and body; FTS5
// uses the unicode61 tokenizer without diacritics and ranks by bm25 with the same field
// weights (3, 1.5, 1). Then 1,000 mixed queries (one word, two words, a prefix, a
// phrase), each filtered to one space's readers and asking for 10 hits, run on both;
// then 200 misspelt rare words on ours alone, which take the fuzzy fallback.
//
// Figures: build time, size on disk, query p50 and p99 of each side, and the fuzzy p50.
//
//   search_index_bench [folder] [count]   (default: the temporary folder, 100000)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "index/index.hpp"
#include "index/query.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using rux::index::DocumentKind;
using rux::index::IndexDocument;
using rux::index::ReaderKey;
using rux::index::ReaderKind;
using rux::index::SearchRequest;

struct Language {
  const char* code;
  std::vector<std::string> onsets, vowels, codas, common;
};

std::vector<Language> languages() {
  return {
      {"en", {"b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "st", "t", "th", "w"},
       {"a", "e", "i", "o", "u", "ea", "ou"}, {"", "n", "r", "s", "t", "ck", "ng", "ll"},
       {"the", "of", "and", "to", "in", "is", "that", "for", "it", "with", "as", "was", "on", "report", "meeting"}},
      {"de", {"b", "d", "f", "g", "h", "k", "l", "m", "n", "r", "s", "sch", "t", "w", "z"},
       {"a", "e", "i", "o", "u", "ä", "ü", "ei", "au"}, {"", "n", "r", "t", "ch", "ng", "st", "rn"},
       {"der", "die", "und", "in", "den", "von", "zu", "das", "mit", "sich", "des", "auf", "für", "ist", "nicht"}},
      {"fr", {"b", "c", "d", "f", "g", "j", "l", "m", "n", "p", "r", "s", "t", "v"},
       {"a", "e", "é", "i", "o", "u", "ou", "ai", "è"}, {"", "n", "r", "s", "t", "nt", "x"},
       {"le", "de", "la", "et", "les", "des", "en", "un", "une", "du", "est", "que", "pour", "dans", "qui"}},
      {"es", {"b", "c", "d", "f", "g", "j", "l", "m", "n", "p", "r", "s", "t", "v", "ll"},
       {"a", "e", "i", "o", "u", "ia", "ue", "ó", "á"}, {"", "n", "r", "s", "l", "d"},
       {"el", "la", "de", "que", "y", "en", "los", "se", "del", "las", "un", "por", "con", "una", "para"}},
      {"el", {"κ", "λ", "μ", "ν", "π", "ρ", "σ", "τ", "φ", "χ", "θ", "δ"},
       {"α", "ε", "ι", "ο", "υ", "ω", "ά", "έ", "ί"}, {"", "ς", "ν", "ρ"},
       {"και", "το", "της", "την", "του", "να", "με", "που", "στο", "για", "από", "είναι", "οι", "τα", "σε"}},
  };
}

// A vocabulary with Zipf weights: rank r is drawn with weight 1 / r.
struct Vocabulary {
  std::vector<std::string> words;
  std::vector<double> cumulative;
  const std::string& draw(std::mt19937_64& rng) const {
    const double u = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
    return words[std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin()];
  }
};

Vocabulary make_vocabulary(const Language& l, std::size_t size, std::mt19937_64& rng) {
  Vocabulary v;
  v.words = l.common;
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  while (v.words.size() < size) {
    std::string w;
    const int syllables = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < syllables; ++s) w += pick(l.onsets) + pick(l.vowels);
    w += pick(l.codas);
    v.words.push_back(std::move(w));
  }
  double total = 0;
  for (std::size_t r = 0; r < v.words.size(); ++r) v.cumulative.push_back(total += 1.0 / static_cast<double>(r + 1));
  return v;
}

struct Doc {
  std::string title, path, body;
  int space = 0;
  int language = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::uintmax_t folder_size(const std::filesystem::path& p) {
  std::uintmax_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(p))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

struct Query {
  std::string ours;  // our query text
  std::string fts;   // the FTS5 match expression
  int space;
};

std::string fts_quote(const std::string& w) { return "\"" + w + "\""; }

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path base =
      (argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path()) / "rux-search-bench";
  const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 100'000;
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);

  std::mt19937_64 rng(20261217);
  const auto langs = languages();
  std::vector<Vocabulary> vocab;
  for (const auto& l : langs) vocab.push_back(make_vocabulary(l, 30'000, rng));

  std::vector<Doc> docs(count);
  for (std::size_t i = 0; i < count; ++i) {
    Doc& d = docs[i];
    d.language = static_cast<int>(rng() % langs.size());
    d.space = static_cast<int>(rng() % 20);
    const Vocabulary& v = vocab[d.language];
    const int title_words = 2 + static_cast<int>(rng() % 5);
    for (int w = 0; w < title_words; ++w) d.title += (w ? " " : "") + v.draw(rng);
    d.path = "/" + v.draw(rng) + "/" + v.draw(rng);
    const int body_words = 150 + static_cast<int>(rng() % 201);
    d.body.reserve(body_words * 8);
    for (int w = 0; w < body_words; ++w) {
      d.body += v.draw(rng);
      d.body += (w % 17 == 16) ? ". " : " ";
    }
  }

  // ----- Ours ---------------------------------------------------------------------------
  auto opened = rux::index::index_open_dir(base / "ours" / "g1");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  auto& index = **opened;
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    IndexDocument d;
    d.id = "content:" + std::to_string(i);
    d.kind = DocumentKind::FileContent;
    d.workspace_id = "w" + std::to_string(docs[i].space);
    d.readers = {ReaderKey{ReaderKind::Space, d.workspace_id}};
    d.title = docs[i].title;
    d.path = docs[i].path;
    d.body = docs[i].body;
    d.updated_at = 1'700'000'000 - static_cast<std::int64_t>(rng() % (400 * 86'400));
    if (auto w = rux::index::index_upsert_document(index, d); !w) {
      std::fprintf(stderr, "%s\n", w.error().message.c_str());
      return 1;
    }
    if ((i + 1) % 10'000 == 0) (void)rux::index::index_commit(index);
  }
  (void)rux::index::index_close_writer(index);
  const double ours_build = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto ours_size = folder_size(base / "ours" / "g1");

  // ----- FTS5 ---------------------------------------------------------------------------
  sqlite3* db = nullptr;
  const auto fts_path = base / "fts.db";
  check(sqlite3_open(fts_path.c_str(), &db), db, "open");
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; CREATE VIRTUAL TABLE docs USING fts5(title, path, body, readers, "
                     "tokenize = 'unicode61 remove_diacritics 2');",
                     nullptr, nullptr, nullptr),
        db, "create");
  t0 = Clock::now();
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO docs(rowid, title, path, body, readers) VALUES (?, ?, ?, ?, ?)", -1,
                           &insert, nullptr),
        db, "prepare");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string readers = "ws" + std::to_string(docs[i].space);
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_text(insert, 2, docs[i].title.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, docs[i].path.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, docs[i].body.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, readers.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db, "commit");
  const double fts_build = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto fts_size = std::filesystem::file_size(fts_path);

  // ----- Queries ------------------------------------------------------------------------
  // Words of middle rank (rank 20 to 3,000), so that queries find something but not all.
  auto mid_word = [&](int language) -> const std::string& {
    return vocab[language].words[20 + rng() % 2980];
  };
  std::vector<Query> queries;
  for (int q = 0; q < 1000; ++q) {
    const int space = static_cast<int>(rng() % 20);
    const int language = static_cast<int>(rng() % langs.size());
    Query query{{}, {}, space};
    switch (q % 4) {
      case 0: {
        const std::string& w = mid_word(language);
        query.ours = w + " ";
        query.fts = fts_quote(w);
        break;
      }
      case 1: {
        const std::string& a = mid_word(language);
        const std::string& b = mid_word(language);
        query.ours = a + " " + b + " ";
        query.fts = fts_quote(a) + " AND " + fts_quote(b);
        break;
      }
      case 2: {
        // The first three or four characters of a word, still being typed.
        std::string w = mid_word(language);
        std::string stem;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < w.size() && chars < 4; ++chars) {
          std::size_t n = (static_cast<unsigned char>(w[i]) < 0xC0) ? 1 : (static_cast<unsigned char>(w[i]) < 0xE0 ? 2 : 3);
          stem += w.substr(i, n);
          i += n;
        }
        query.ours = stem;
        query.fts = fts_quote(stem) + " *";
        break;
      }
      default: {
        // Two neighbouring words of a real body.
        const Doc& d = docs[rng() % count];
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at < d.body.size() && words.size() < 40) {
          const std::size_t sp = d.body.find(' ', at);
          std::string w = d.body.substr(at, sp - at);
          if (!w.empty() && w.back() == '.') w.pop_back();
          if (!w.empty()) words.push_back(w);
          if (sp == std::string::npos) break;
          at = sp + 1;
        }
        const std::size_t k = rng() % (words.size() - 1);
        query.ours = "\"" + words[k] + " " + words[k + 1] + "\"";
        query.fts = "\"" + words[k] + " " + words[k + 1] + "\"";
        query.space = d.space;
        break;
      }
    }
    queries.push_back(std::move(query));
  }

  auto run_ours = [&](const Query& q) {
    SearchRequest r;
    r.q = q.ours;
    r.readers = {ReaderKey{ReaderKind::Space, "w" + std::to_string(q.space)}};
    r.limit = 10;
    const auto start = Clock::now();
    auto results = rux::index::index_search(index, r, 1'700'000'000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!results) std::fprintf(stderr, "search: %s\n", results.error().message.c_str());
    return std::pair(ms, results ? results->hits.size() : 0);
  };
  sqlite3_stmt* select = nullptr;
  check(sqlite3_prepare_v2(db,
                           "SELECT rowid, title, path, bm25(docs, 3.0, 1.5, 1.0, 0.0) AS score FROM docs "
                           "WHERE docs MATCH ? ORDER BY score LIMIT 10",
                           -1, &select, nullptr),
        db, "prepare select");
  auto run_fts = [&](const Query& q) {
    const std::string match = "readers : ws" + std::to_string(q.space) + " AND {title path body} : (" + q.fts + ")";
    const auto start = Clock::now();
    sqlite3_bind_text(select, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) ++rows;
    check(rc, db, "select");
    sqlite3_reset(select);
    return std::pair(std::chrono::duration<double, std::milli>(Clock::now() - start).count(), rows);
  };

  for (std::size_t i = 0; i < 100; ++i) {  // warm both caches a little
    (void)run_ours(queries[i]);
    (void)run_fts(queries[i]);
  }
  std::vector<double> ours_ms, fts_ms;
  std::size_t ours_hits = 0, fts_hits = 0;
  for (const Query& q : queries) {
    auto [a, ah] = run_ours(q);
    auto [b, bh] = run_fts(q);
    ours_ms.push_back(a);
    fts_ms.push_back(b);
    ours_hits += ah;
    fts_hits += bh;
  }

  // Rare words with one letter changed: fewer than 5 exact hits, so the fuzzy query runs.
  std::vector<double> fuzzy_ms;
  std::size_t fuzzy_found = 0;
  for (int q = 0; q < 200; ++q) {
    const int language = static_cast<int>(rng() % 4);  // Latin-script vocabularies
    std::string w;
    do {
      w = vocab[language].words[10'000 + rng() % 20'000];
    } while (w.size() < 6);
    const std::size_t at = 1 + rng() % (w.size() - 2);
    if (static_cast<unsigned char>(w[at]) < 0x80) w[at] = w[at] == 'x' ? 'q' : 'x';
    auto [ms, hits] = run_ours(Query{w + " ", "", static_cast<int>(rng() % 20)});
    fuzzy_ms.push_back(ms);
    fuzzy_found += hits > 0;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);

  std::printf("documents: %zu\n", count);
  std::printf("build: ours %.1f s, fts5 %.1f s\n", ours_build, fts_build);
  std::printf("size: ours %.1f MB, fts5 %.1f MB\n", ours_size / 1e6, fts_size / 1e6);
  std::printf("queries: 1000, hits returned: ours %zu, fts5 %zu\n", ours_hits, fts_hits);
  std::printf("query p50: ours %.3f ms, fts5 %.3f ms\n", percentile(ours_ms, 0.5), percentile(fts_ms, 0.5));
  std::printf("query p99: ours %.3f ms, fts5 %.3f ms\n", percentile(ours_ms, 0.99), percentile(fts_ms, 0.99));
  const char* kinds[] = {"one word", "two words", "prefix", "phrase"};
  for (int k = 0; k < 4; ++k) {
    std::vector<double> a, b;
    for (std::size_t i = k; i < ours_ms.size(); i += 4) {
      a.push_back(ours_ms[i]);
      b.push_back(fts_ms[i]);
    }
    std::printf("  %-9s p50: ours %.3f ms, fts5 %.3f ms; p99: ours %.3f ms, fts5 %.3f ms\n", kinds[k],
                percentile(a, 0.5), percentile(b, 0.5), percentile(a, 0.99), percentile(b, 0.99));
  }
  std::printf("fuzzy fallback: p50 %.3f ms, p99 %.3f ms (%zu of 200 found something)\n", percentile(fuzzy_ms, 0.5),
              percentile(fuzzy_ms, 0.99), fuzzy_found);
  std::filesystem::remove_all(base);
  return 0;
}
