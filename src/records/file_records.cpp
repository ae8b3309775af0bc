#include "records/file_records.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "base/record_codec_impl.hpp"
#include "base/time_text.hpp"
#include "base/unicode_text.hpp"

RUX_RECORD_CODEC(rux::FolderRecord)
RUX_RECORD_CODEC(rux::FileRecord)
RUX_RECORD_CODEC(rux::ImageDimensions)
RUX_RECORD_CODEC(rux::FileVersionRecord)
RUX_RECORD_CODEC(rux::PendingScan)
RUX_RECORD_CODEC(rux::TrashRecord)
RUX_RECORD_CODEC(rux::PendingObject)
RUX_RECORD_CODEC(rux::EntryRow)

namespace rux {

const FileVersionRecord* served_version(const std::vector<FileVersionRecord>& versions) {
  const FileVersionRecord* best = nullptr;
  for (const auto& v : versions)
    if (v.scan_status == ScanStatus::Clean && (best == nullptr || v.version > best->version)) best = &v;
  return best;
}

std::string utc_day_text(Timestamp t) {
  // Floor division: an instant before the epoch belongs to the day before.
  std::int64_t days = t.seconds / 86'400;
  if (t.seconds % 86'400 < 0) --days;
  const CivilDate d = civil_from_days(days);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(d.year), d.month, d.day);
  return buf;
}

std::vector<TrashRecord> trash_page(const std::vector<TrashRecord>& entries, std::string_view organisation_id,
                                    std::string_view workspace_id, const std::optional<TrashCursor>& cursor,
                                    std::size_t limit) {
  std::vector<TrashRecord> out;
  for (const auto& e : entries) {
    if (e.organisation_id != organisation_id || e.workspace_id != workspace_id) continue;
    if (cursor && !(e.trashed_at < cursor->trashed_at || (e.trashed_at == cursor->trashed_at && e.id > cursor->id)))
      continue;
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(), [](const TrashRecord& a, const TrashRecord& b) {
    if (a.trashed_at != b.trashed_at) return a.trashed_at > b.trashed_at;
    return a.id < b.id;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string name_key(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return to_lower_full(name);  // ASCII text is its own NFC
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return to_lower_full(name);
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed);
  nfc->normalizeUTF8(0, icu::StringPiece(name.data(), static_cast<int32_t>(name.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return to_lower_full(name);
  return to_lower_full(composed);
}

bool listing_order_less(const EntryRow& a, const EntryRow& b) {
  return std::tie(a.kind, a.name_key, a.id) < std::tie(b.kind, b.name_key, b.id);
}

namespace {

bool is_word_separator(char32_t c) {
  return c == '(' || c == ')' || c == '-' || c == '.' || c == '_' || is_unicode_white_space(c);
}

}  // namespace

bool name_key_word_hit(std::string_view key, std::string_view query) {
  // The query is one of the word prefixes exactly when it is 1 to 32 characters long
  // and some word starts with it: a word holds no separator, so neither can the query.
  if (query.empty() || count_scalars(query) > kWordPrefixChars) return false;
  std::size_t i = 0;
  std::size_t word_start = 0;
  while (i <= key.size()) {
    std::size_t len = 1;
    if (i == key.size() || is_word_separator(utf8_char_at(key, i, len))) {
      const std::string_view word = key.substr(word_start, i - word_start);
      if (word.starts_with(query)) return true;
      word_start = i + len;
    }
    i += len;
  }
  return false;
}

std::vector<WordHit> search_entries_by_word(const std::vector<EntryRow>& rows, std::string_view organisation_id,
                                            std::string_view workspace_id, std::string_view query,
                                            const std::optional<WordCursor>& cursor, std::size_t limit) {
  std::vector<const EntryRow*> hits;
  for (const auto& r : rows)
    if (r.organisation_id == organisation_id && r.workspace_id == workspace_id && name_key_word_hit(r.name_key, query))
      hits.push_back(&r);
  std::stable_sort(hits.begin(), hits.end(), [](const EntryRow* a, const EntryRow* b) {
    return std::tie(a->name_key, a->id) < std::tie(b->name_key, b->id);
  });
  std::vector<WordHit> out;
  for (const EntryRow* r : hits) {
    if (out.size() >= limit) break;
    if (cursor && !(std::tie(r->name_key, r->id) > std::tie(cursor->name_key, cursor->id))) continue;
    out.push_back(WordHit{r->kind, r->name_key, r->id});
  }
  return out;
}

}  // namespace rux
