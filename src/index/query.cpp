#include "index/query.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "base/unicode_text.hpp"
#include "index/index_internal.hpp"

namespace rux::index {
namespace {

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_scalar(text, i));
  return out;
}

// Optimal string alignment between `a` and the prefixes of `b`: the smallest distance
// from `a` to any prefix of `b` when `any_prefix`, else to `b` itself. Gives up (limit
// + 1) as soon as a whole row is above `limit`.
std::uint32_t osa(std::u32string_view a, std::u32string_view b, std::uint32_t limit, bool any_prefix) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (!any_prefix && (n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<std::uint32_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<std::uint32_t>(j);
  if (n == 0) return any_prefix ? 0 : static_cast<std::uint32_t>(m);
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<std::uint32_t>(i);
    std::uint32_t row_min = cur[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::uint32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::uint32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, prev2[j - 2] + 1);
      cur[j] = v;
      row_min = std::min(row_min, v);
    }
    if (row_min > limit) return limit + 1;
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  if (!any_prefix) return std::min(prev[m], limit + 1);
  return std::min(*std::min_element(prev.begin(), prev.end()), limit + 1);
}

bool is_space_at(std::string_view text, std::size_t i, std::size_t& length) {
  return is_unicode_white_space(utf8_char_at(text, i, length));
}

void split_words(std::string_view text, ParsedQuery& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    if (is_space_at(text, i, length)) {
      i += length;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !is_space_at(text, i, length)) i += length;
    std::string word(text.substr(start, i - start));
    if (word.size() > 1 && word[0] == '-') {
      out.excluded.push_back(word.substr(1));
    } else {
      out.words.push_back(std::move(word));
    }
  }
}

// ----- Query building ---------------------------------------------------------------------

struct Expansion {
  Engine& engine;
  std::size_t words_expanded = 0;
  std::stop_token stop;
};

// What a built query needs besides itself: the exact folded terms, for snippets.
struct BuiltQuery {
  Xapian::Query query;
  std::set<std::string> exact_terms;
};

// Index terms under `field_prefix` within `distance` edits of `token` (or of one of
// their prefixes when `as_prefix`), the closest and then most frequent first, at most
// kMaxExpansionTerms of them.
//
// The term list is sorted, so it is walked as a trie: one alignment row per character
// of the current term, reused for the characters it shares with the previous term, and
// when every cell of a row is above the distance no term with that beginning can match,
// so the walk jumps past all of them.
}  // namespace

std::vector<std::string> fuzzy_terms(const Vocabulary& vocabulary, const std::string& field_prefix,
                                     const std::string& token, std::uint32_t distance, bool as_prefix,
                                     const std::stop_token& stop) {
  const std::u32string want = to_u32(token);
  const std::size_t n = want.size();
  const std::size_t width = n + 1;
  struct Candidate {
    std::uint32_t distance;
    Xapian::doccount frequency;
    std::size_t index;
  };
  std::vector<Candidate> found;
  // Row k (at k * width) aligns the first k characters of the term with every prefix of
  // the token; rows stay valid for the characters the next term shares.
  std::vector<std::uint32_t> rows(width);
  for (std::size_t j = 0; j <= n; ++j) rows[j] = static_cast<std::uint32_t>(j);
  std::u32string chars;           // characters of the current term that have rows
  std::vector<std::size_t> ends;  // byte end of each of them
  std::string_view previous;
  const auto& terms = vocabulary.terms;
  std::size_t steps = 0;
  std::size_t at = 0;
  while (at < terms.size()) {
    if ((++steps & 255) == 0 && stop.stop_requested()) break;
    const std::string_view text = terms[at];
    // Keep the rows of the characters this term shares, byte for byte, with the last.
    const std::size_t limit = ends.empty() ? 0 : std::min(ends.back(), text.size());
    std::size_t same = 0;
    while (same < limit && previous[same] == text[same]) ++same;
    std::size_t kept = chars.size();
    while (kept > 0 && ends[kept - 1] > same) --kept;
    chars.resize(kept);
    ends.resize(kept);
    rows.resize((kept + 1) * width);
    previous = text;

    std::size_t pos = kept ? ends.back() : 0;
    bool pruned = false;
    std::uint32_t best = distance + 1;
    for (std::size_t k = as_prefix ? 1 : kept + 1;; ++k) {
      if (k > chars.size()) {
        if (pos >= text.size()) break;
        chars.push_back(next_scalar(text, pos));
        ends.push_back(pos);
        rows.resize((k + 1) * width);
        const std::size_t up = (k - 1) * width, here = k * width;
        rows[here] = static_cast<std::uint32_t>(k);
        std::uint32_t row_min = rows[here];
        for (std::size_t j = 1; j <= n; ++j) {
          const std::uint32_t cost = chars[k - 1] == want[j - 1] ? 0 : 1;
          std::uint32_t v = std::min({rows[up + j] + 1, rows[here + j - 1] + 1, rows[up + j - 1] + cost});
          if (k > 1 && j > 1 && chars[k - 1] == want[j - 2] && chars[k - 2] == want[j - 1])
            v = std::min(v, rows[(k - 2) * width + j - 2] + 1);
          rows[here + j] = v;
          row_min = std::min(row_min, v);
        }
        if (row_min > distance) {
          // Nothing that begins with these k characters can come within the distance:
          // jump past all of them.
          const std::string beginning = std::string(text.substr(0, pos)) + '\xff';
          at = static_cast<std::size_t>(
              std::lower_bound(terms.begin() + static_cast<std::ptrdiff_t>(at), terms.end(), beginning) -
              terms.begin());
          chars.pop_back();
          ends.pop_back();
          rows.resize(k * width);
          pruned = true;
          break;
        }
      }
      if (as_prefix && rows[k * width + n] <= distance) {
        // Every term that begins with these k characters matches.
        best = rows[k * width + n];
        chars.resize(k);
        ends.resize(k);
        rows.resize((k + 1) * width);
        break;
      }
    }
    if (pruned) continue;
    if (!as_prefix) best = rows[chars.size() * width + n];
    if (best <= distance) found.push_back({best, vocabulary.frequencies[at], at});
    ++at;
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.frequency > b.frequency;
  });
  if (found.size() > kMaxExpansionTerms) found.resize(kMaxExpansionTerms);
  std::vector<std::string> out;
  for (const auto& c : found) out.push_back(field_prefix + terms[c.index]);
  return out;
}

namespace {

Xapian::Query synonyms(const std::vector<std::string>& terms) {
  if (terms.empty()) return Xapian::Query::MatchNothing;
  return Xapian::Query(Xapian::Query::OP_SYNONYM, terms.begin(), terms.end());
}

std::optional<Xapian::Query> word_query(Xapian::Database& db, const SearchRequest& request, std::string_view word,
                                        bool prefix, bool fuzzy, Expansion& expansion,
                                        std::set<std::string>* exact_terms) {
  const std::vector<std::string> folded = analyze_text(Analyzer::Folded, word);
  if (folded.empty()) return std::nullopt;
  const std::vector<std::string> stemmed = analyze_text(stem_analyzer(request.language), word);
  const std::size_t language = language_position(request.language);

  // Later words of a long query stay exact: each expansion scans the term list.
  const bool may_expand = expansion.words_expanded < kMaxExpandedWords && !expansion.stop.stop_requested();
  bool expanded = false;

  struct Target {
    std::string prefix;
    const std::vector<std::string>* tokens;
    double boost;
    bool folded;
  };
  const Target targets[] = {
      {std::string(prefix::kTitle), &folded, 3.0, true},
      {std::string(prefix::kPath), &folded, 1.5, true},
      {std::string(prefix::kBody), &folded, 1.0, true},
      {prefix::title_of(language), &stemmed, 3.0, false},
      {prefix::body_of(language), &stemmed, 1.0, false},
  };
  std::vector<Xapian::Query> alternatives;
  for (const Target& target : targets) {
    const auto& tokens = *target.tokens;
    if (tokens.empty()) continue;
    std::vector<Xapian::Query> clauses;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const std::string& token = tokens[i];
      const std::string term = target.prefix + token;
      const bool last = i + 1 == tokens.size();
      const std::uint32_t distance = fuzzy ? fuzzy_distance(token) : 0;
      if (target.folded && prefix && last && may_expand) {
        expanded = true;
        if (distance == 0) {
          clauses.emplace_back(Xapian::Query::OP_WILDCARD, term, kMaxExpansionTerms,
                               Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT);
        } else {
          clauses.push_back(synonyms(fuzzy_terms(*field_vocabulary(expansion.engine, db, target.prefix), target.prefix, token, distance, true, expansion.stop)));
        }
      } else if (target.folded && distance > 0 && may_expand) {
        expanded = true;
        std::vector<std::string> terms = fuzzy_terms(*field_vocabulary(expansion.engine, db, target.prefix), target.prefix, token, distance, false, expansion.stop);
        if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
        clauses.push_back(synonyms(terms));
        // The exact alternative still highlights, so a fuzzy fallback keeps its snippets.
        if (exact_terms) exact_terms->insert(token);
      } else {
        clauses.emplace_back(term);
        if (target.folded && exact_terms) exact_terms->insert(token);
      }
    }
    Xapian::Query all = clauses.size() == 1 ? clauses[0]
                                            : Xapian::Query(Xapian::Query::OP_AND, clauses.begin(), clauses.end());
    if (target.boost != 1.0) all = Xapian::Query(Xapian::Query::OP_SCALE_WEIGHT, all, target.boost);
    alternatives.push_back(std::move(all));
  }
  if (expanded) ++expansion.words_expanded;
  return Xapian::Query(Xapian::Query::OP_OR, alternatives.begin(), alternatives.end());
}

Xapian::Query keyword_query(std::string_view prefix, std::string_view value) {
  return Xapian::Query(keyword_term(prefix, value));
}

std::optional<BuiltQuery> build_search_query(Engine& engine, Xapian::Database& db, const SearchRequest& request,
                                             bool fuzzy) {
  const ParsedQuery parsed = parse_search_text(request.q);
  BuiltQuery built;
  Expansion expansion{engine, 0, request.stop};

  std::vector<Xapian::Query> positive;
  for (std::size_t i = 0; i < parsed.words.size(); ++i) {
    const bool prefix = parsed.last_word_prefix && i + 1 == parsed.words.size();
    if (auto q = word_query(db, request, parsed.words[i], prefix, fuzzy, expansion, &built.exact_terms))
      positive.push_back(std::move(*q));
  }
  for (const std::string& phrase : parsed.phrases) {
    const std::vector<std::string> tokens = analyze_text(Analyzer::Folded, phrase);
    if (tokens.empty()) continue;
    std::vector<Xapian::Query> fields;
    for (std::string_view p : {prefix::kTitle, prefix::kPath, prefix::kBody}) {
      std::vector<Xapian::Query> terms;
      for (const auto& t : tokens) terms.emplace_back(std::string(p) + t);
      fields.push_back(terms.size() == 1 ? terms[0]
                                         : Xapian::Query(Xapian::Query::OP_PHRASE, terms.begin(), terms.end(),
                                                         static_cast<Xapian::termcount>(terms.size())));
    }
    for (const auto& t : tokens) built.exact_terms.insert(t);
    positive.emplace_back(Xapian::Query::OP_OR, fields.begin(), fields.end());
  }
  if (positive.empty()) return std::nullopt;
  Xapian::Query query(Xapian::Query::OP_AND, positive.begin(), positive.end());

  // Filters match whole keyword values and add nothing to the score.
  std::vector<Xapian::Query> filters;
  {
    std::vector<Xapian::Query> readers;
    for (const ReaderKey& r : request.readers) readers.push_back(keyword_query(prefix::kReaders, r.text()));
    filters.push_back(readers.empty() ? Xapian::Query::MatchNothing
                                      : Xapian::Query(Xapian::Query::OP_OR, readers.begin(), readers.end()));
  }
  if (!request.kinds.empty()) {
    std::vector<Xapian::Query> kinds;
    for (DocumentKind k : request.kinds) kinds.push_back(keyword_query(prefix::kKind, enum_text(k)));
    filters.emplace_back(Xapian::Query::OP_OR, kinds.begin(), kinds.end());
  }
  if (request.workspace_id) filters.push_back(keyword_query(prefix::kWorkspace, *request.workspace_id));
  if (request.author) filters.push_back(keyword_query(prefix::kAuthor, *request.author));
  if (request.from || request.to) {
    if (request.to && *request.to == std::numeric_limits<std::int64_t>::min()) {
      filters.push_back(Xapian::Query::MatchNothing);
    } else {
      // `to` is excluded: the last included second is to - 1.
      const std::string lo = request.from ? Xapian::sortable_serialise(static_cast<double>(*request.from)) : "";
      const std::string hi = request.to ? Xapian::sortable_serialise(static_cast<double>(*request.to - 1)) : "";
      if (!request.to) {
        filters.emplace_back(Xapian::Query::OP_VALUE_GE, kUpdatedAt, lo);
      } else if (!request.from) {
        filters.emplace_back(Xapian::Query::OP_VALUE_LE, kUpdatedAt, hi);
      } else {
        filters.emplace_back(Xapian::Query::OP_VALUE_RANGE, kUpdatedAt, lo, hi);
      }
    }
  }
  query = Xapian::Query(Xapian::Query::OP_FILTER, query,
                        Xapian::Query(Xapian::Query::OP_AND, filters.begin(), filters.end()));

  std::vector<Xapian::Query> excluded{keyword_query(prefix::kStatus, "trashed")};
  for (const std::string& word : parsed.excluded) {
    if (auto q = word_query(db, request, word, false, false, expansion, nullptr)) excluded.push_back(std::move(*q));
  }
  built.query = Xapian::Query(Xapian::Query::OP_AND_NOT, query,
                              Xapian::Query(Xapian::Query::OP_OR, excluded.begin(), excluded.end()));
  return built;
}

// ----- Hits and snippets ------------------------------------------------------------------

constexpr std::size_t kSnippetChars = 160;

// Byte offset in `text` after `chars` characters from `from` (or the end).
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t chars) {
  std::size_t i = from;
  for (std::size_t n = 0; n < chars && i < text.size(); ++n) i += utf8_char_length(static_cast<unsigned char>(text[i]));
  return std::min(i, text.size());
}

std::optional<Snippet> make_snippet(Xapian::Database& db, std::string_view field_prefix, std::string_view text,
                                    const std::set<std::string>& exact_terms) {
  struct Match {
    std::size_t start, end;
    double weight;
  };
  std::vector<Match> matches;
  if (!exact_terms.empty()) {
    std::unordered_map<std::string, double> weights;
    // The folding analyzer's runs, folded only when they could be a query term.
    std::string folded;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t length = 0;
      if (!is_token_char(utf8_char_at(text, i, length))) {
        i += length;
        continue;
      }
      const std::size_t start = i;
      bool ascii = true;
      while (i < text.size()) {
        const char32_t c = utf8_char_at(text, i, length);
        if (!is_token_char(c)) break;
        ascii = ascii && c < 0x80;
        i += length;
      }
      if (i - start > kMaxTokenBytes) continue;
      if (ascii) {
        folded.assign(text.substr(start, i - start));
        for (char& c : folded)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      } else {
        folded = fold_token(text.substr(start, i - start));
      }
      if (!exact_terms.contains(folded)) continue;
      auto [it, fresh] = weights.try_emplace(folded, 0.0);
      // Rare terms make the better fragment.
      if (fresh) it->second = 1.0 / (1.0 + db.get_termfreq(std::string(field_prefix) + folded));
      matches.push_back({start, i, it->second});
    }
  }
  if (matches.empty()) {
    const std::string_view head = trim_white_space(text.substr(0, advance_chars(text, 0, kSnippetChars)));
    if (head.empty()) return std::nullopt;
    return Snippet{std::string(head), {}};
  }
  // The fragment starts at a match (or at the text's start when the whole text fits)
  // and runs for at most 160 characters; the start with the largest weight inside wins.
  std::size_t best_start = 0;
  std::size_t best_end = advance_chars(text, 0, kSnippetChars);
  double best_weight = -1;
  if (best_end < text.size()) {
    for (const Match& m : matches) {
      const std::size_t end = advance_chars(text, m.start, kSnippetChars);
      double w = 0;
      for (const Match& other : matches)
        if (other.start >= m.start && other.end <= end) w += other.weight;
      if (w > best_weight) {
        best_weight = w;
        best_start = m.start;
        best_end = end;
      }
    }
  }
  Snippet snippet{std::string(text.substr(best_start, best_end - best_start)), {}};
  for (const Match& m : matches)
    if (m.start >= best_start && m.end <= best_end) snippet.highlights.push_back({m.start - best_start, m.end - best_start});
  return snippet;
}

IndexResult<Hit> read_hit(Xapian::Database& db, const Xapian::Document& doc, float score,
                          const std::set<std::string>& exact_terms) {
  auto stored = decode_stored(doc.get_data());
  if (!stored || !stored->kind) return std::unexpected(IndexError::corrupt("a document without a kind"));
  const auto kind = enum_from_text<DocumentKind>(*stored->kind);
  if (!kind) return std::unexpected(IndexError::corrupt("a document without a kind"));
  Hit hit;
  hit.id = std::move(stored->id);
  hit.kind = *kind;
  hit.workspace_id = std::move(stored->workspace_id);
  hit.entry_id = std::move(stored->entry_id);
  hit.conversation_id = std::move(stored->conversation_id);
  hit.message_id = std::move(stored->message_id);
  hit.author = std::move(stored->author);
  hit.title = std::move(stored->title);
  hit.path = std::move(stored->path);
  hit.updated_at = stored->updated_at.value_or(0);
  hit.edited_at = stored->edited_at;
  hit.revision = stored->revision.value_or(0);
  hit.score = score;
  const bool title_snippet =
      *kind == DocumentKind::File || *kind == DocumentKind::Folder || *kind == DocumentKind::Conversation;
  hit.snippet = title_snippet ? make_snippet(db, prefix::kTitle, hit.title, exact_terms)
                              : make_snippet(db, prefix::kBody, stored->body, exact_terms);
  return hit;
}

std::optional<std::int64_t> updated_value(const Xapian::Document& doc) {
  const std::string v = doc.get_value(kUpdatedAt);
  if (v.empty()) return std::nullopt;
  return static_cast<std::int64_t>(Xapian::sortable_unserialise(v));
}

struct Ranked {
  Xapian::docid docid;
  float score;
};

// The best `wanted` documents of `query` in the request's order. `matched` tells whether
// the query matches at least `kFuzzyBelow` documents.
constexpr Xapian::doccount kFuzzyBelow = 5;

std::vector<Ranked> collect(Xapian::Enquire& enquire, const Xapian::Query& query, const SearchRequest& request,
                            Xapian::doccount wanted, std::int64_t now, bool& enough) {
  enquire.set_query(query);
  std::vector<Ranked> ranked;
  if (request.sort == SortOrder::Recent) {
    enquire.set_sort_by_value(kUpdatedAt, true);
    const Xapian::MSet mset = enquire.get_mset(0, std::max(wanted, kFuzzyBelow));
    enough = mset.size() >= kFuzzyBelow;
    for (auto it = mset.begin(); it != mset.end() && ranked.size() < wanted; ++it) {
      const auto updated = updated_value(it.get_document());
      ranked.push_back({*it, static_cast<float>(updated.value_or(0))});
    }
    return ranked;
  }
  // The freshness factor (at most 1.3) and the near-space boost (1.5) only raise scores,
  // so a document whose engine score is below the wanted-th best engine score divided by
  // their product cannot reach the page: fetch by engine score until past that bound.
  const double max_factor = 1.3 * (request.near_workspace_id ? 1.5 : 1.0);
  const std::string near_term =
      request.near_workspace_id ? keyword_term(prefix::kWorkspace, *request.near_workspace_id) : "";
  constexpr Xapian::doccount kMaxBatch = std::numeric_limits<Xapian::doccount>::max() / 8;
  Xapian::doccount batch = std::max<Xapian::doccount>(wanted + wanted / 2, 16);
  Xapian::MSet mset;
  for (;;) {
    mset = enquire.get_mset(0, batch);
    if (mset.size() < batch || mset.size() < wanted) break;
    const double kth = mset[wanted - 1].get_weight();
    if (mset[mset.size() - 1].get_weight() * max_factor < kth) break;
    if (batch >= kMaxBatch / 4) break;
    batch *= 4;
  }
  enough = mset.size() >= kFuzzyBelow;
  for (auto it = mset.begin(); it != mset.end(); ++it) {
    const Xapian::Document doc = it.get_document();
    const double factor = freshness_factor(updated_value(doc), now);
    float score = static_cast<float>(it.get_weight()) * static_cast<float>(factor);
    if (!near_term.empty()) {
      Xapian::TermIterator t = doc.termlist_begin();
      t.skip_to(near_term);
      if (t != doc.termlist_end() && *t == near_term) score *= 1.5f;
    }
    ranked.push_back({*it, score});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score > b.score : a.docid < b.docid;
  });
  if (ranked.size() > wanted) ranked.resize(wanted);
  return ranked;
}

IndexResult<Results> run_search(Engine& engine, Xapian::Database& db, const SearchRequest& request,
                                std::int64_t now) {
  auto built = build_search_query(engine, db, request, false);
  if (!built) return Results{};
  // Paging figures come from outside: keep their sum from wrapping.
  constexpr std::uint64_t kMaxCollect = std::numeric_limits<Xapian::doccount>::max() / 8;
  const std::uint64_t page_end = std::min(request.offset, kMaxCollect) + std::min(request.limit, kMaxCollect);
  const auto wanted = static_cast<Xapian::doccount>(std::min(page_end + 1, kMaxCollect));

  Xapian::Enquire enquire(db);
  bool enough = false;
  std::vector<Ranked> ranked = collect(enquire, built->query, request, wanted, now, enough);
  if (!enough) {
    // Fewer than 5 exact matches: words may be misspelt, so let them match with edits.
    if (auto fuzzy = build_search_query(engine, db, request, true)) {
      built = std::move(fuzzy);
      ranked = collect(enquire, built->query, request, wanted, now, enough);
    }
  }

  Results results;
  results.more = ranked.size() > page_end;
  for (std::uint64_t i = request.offset; i < std::min<std::uint64_t>(page_end, ranked.size()); ++i) {
    auto hit = read_hit(db, db.get_document(ranked[i].docid), ranked[i].score, built->exact_terms);
    if (!hit) return std::unexpected(hit.error());
    results.hits.push_back(std::move(*hit));
  }
  return results;
}

// ----- Local matching ---------------------------------------------------------------------

bool token_matches(const std::string& query_token, const std::vector<std::string>& text_tokens, bool prefix) {
  const std::uint32_t distance = fuzzy_distance(query_token);
  std::u32string q;
  for (const auto& t : text_tokens) {
    if (t == query_token) return true;
    if (prefix && t.starts_with(query_token)) return true;
  }
  if (distance == 0) return false;
  q = to_u32(query_token);
  for (const auto& t : text_tokens)
    if (osa(q, to_u32(t), distance, false) <= distance) return true;
  return false;
}

}  // namespace

ParsedQuery parse_search_text(std::string_view text) {
  ParsedQuery out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) {
      split_words(text.substr(i), out);
      break;
    }
    split_words(text.substr(i, quote - i), out);
    const std::size_t close = text.find('"', quote + 1);
    if (close == std::string_view::npos) {
      // An unclosed quote is dropped; what follows it is plain words.
      split_words(text.substr(quote + 1), out);
      break;
    }
    const std::string_view phrase = trim_white_space(text.substr(quote + 1, close - quote - 1));
    if (!phrase.empty()) out.phrases.emplace_back(phrase);
    i = close + 1;
  }
  if (!out.words.empty() && !text.empty()) {
    // The last character decides whether the last word is still being typed.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t length = 0;
    const char32_t last = utf8_char_at(text, at, length);
    out.last_word_prefix = !is_unicode_white_space(last) && last != U'"';
  }
  return out;
}

std::uint32_t fuzzy_distance(std::string_view token) {
  const std::size_t chars = count_scalars(token);
  return chars < 4 ? 0 : chars < 8 ? 1 : 2;
}

std::uint32_t osa_distance(std::u32string_view a, std::u32string_view b, std::uint32_t limit) {
  return osa(a, b, limit, false);
}

double freshness_factor(std::optional<std::int64_t> updated_at, std::int64_t now) {
  if (!updated_at) return 1.3;
  const double age = static_cast<double>(now) - static_cast<double>(*updated_at);
  const double days = age > 0 ? age / 86400.0 : 0.0;
  return 1.0 + 0.3 * std::exp2(-days / 90.0);
}

IndexResult<Results> index_search(OrgIndex& index, const SearchRequest& request, std::int64_t now) {
  if (request.readers.empty() || request.limit == 0) return Results{};
  Engine& engine = index.engine();
  try {
    try {
      return run_search(engine, thread_reader(engine), request, now);
    } catch (const Xapian::DatabaseModifiedError&) {
      // A commit replaced blocks this reader still needed: reopen once and run again.
      refresh_thread_reader(engine);
      return run_search(engine, thread_reader(engine), request, now);
    }
  } catch (const Xapian::Error& e) {
    return std::unexpected(IndexError::engine(e.get_description()));
  }
}

bool text_matches_query(const SearchRequest& request, const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += ' ';
    joined += texts[i];
  }
  const ParsedQuery parsed = parse_search_text(request.q);
  const std::vector<std::string> tokens = analyze_text(Analyzer::Folded, joined);
  const Analyzer stemmer = stem_analyzer(request.language);
  const std::vector<std::string> stems = analyze_text(stemmer, joined);

  for (std::size_t w = 0; w < parsed.words.size(); ++w) {
    const bool prefix = parsed.last_word_prefix && w + 1 == parsed.words.size();
    const auto folded = analyze_text(Analyzer::Folded, parsed.words[w]);
    if (folded.empty()) continue;
    const bool by_folded =
        std::all_of(folded.begin(), folded.end(), [&](const auto& t) { return token_matches(t, tokens, prefix); });
    if (by_folded) continue;
    const auto stemmed = analyze_text(stemmer, parsed.words[w]);
    const bool by_stem = !stemmed.empty() && std::all_of(stemmed.begin(), stemmed.end(), [&](const auto& t) {
      return token_matches(t, stems, false);
    });
    if (!by_stem) return false;
  }
  for (const std::string& phrase : parsed.phrases) {
    const auto run = analyze_text(Analyzer::Folded, phrase);
    if (run.empty()) continue;
    if (std::search(tokens.begin(), tokens.end(), run.begin(), run.end()) == tokens.end()) return false;
  }
  for (const std::string& word : parsed.excluded) {
    for (const auto& t : analyze_text(Analyzer::Folded, word))
      if (std::find(tokens.begin(), tokens.end(), t) != tokens.end()) return false;
  }
  return !parsed.words.empty() || !parsed.phrases.empty();
}

}  // namespace rux::index
