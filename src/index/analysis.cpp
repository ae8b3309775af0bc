#include "index/analysis.hpp"

#include <cld2/public/compact_lang_det.h>
#include <libstemmer.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace rux::index {
namespace {

constexpr std::array<std::string_view, 8> kAnalyzerNames = {"rux_folded",  "rux_stem_en", "rux_stem_de",
                                                            "rux_stem_fr", "rux_stem_es", "rux_stem_it",
                                                            "rux_stem_el", "rux_stem_hu"};
constexpr std::array<const char*, kLanguageCount> kSnowballNames = {"english", "german",  "french",   "spanish",
                                                                   "italian", "greek",   "hungarian"};

}  // namespace

bool is_token_char(char32_t c) noexcept {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// The ASCII spelling of a lower-case Latin letter, or empty when it has none. Letters
// whose compatibility decomposition is an ASCII letter plus combining marks lose the
// marks; a few letters without a decomposition are spelled out by hand.
class FoldingTable {
 public:
  FoldingTable() {
    const std::pair<char32_t, std::string_view> by_hand[] = {
        {U'ß', "ss"}, {U'ẞ', "ss"}, {U'æ', "ae"}, {U'Æ', "ae"}, {U'œ', "oe"}, {U'Œ', "oe"}, {U'ø', "o"},
        {U'Ø', "o"},  {U'đ', "d"},  {U'Đ', "d"},  {U'ð', "d"},  {U'Ð', "d"},  {U'þ', "th"}, {U'Þ', "th"},
        {U'ł', "l"},  {U'Ł', "l"},  {U'ħ', "h"},  {U'Ħ', "h"},  {U'ı', "i"},  {U'ŧ', "t"},  {U'Ŧ', "t"},
        {U'ŋ', "n"},  {U'Ŋ', "n"},  {U'ĸ', "q"},  {U'ſ', "s"},  {U'ƒ', "f"},  {U'ƀ', "b"},  {U'ɨ', "i"},
        {U'ʉ', "u"},  {U'ȼ', "c"},  {U'ɇ', "e"},  {U'ɍ', "r"},  {U'ɏ', "y"},  {U'ƶ', "z"},  {U'ɉ', "j"}};
    for (const auto& [c, ascii] : by_hand) map_.emplace(c, ascii);
    for (char32_t c = kLatinFirst; c <= kLatinLast; ++c) latin_[c - kLatinFirst] = lookup(c);
    for (char32_t c = kExtendedFirst; c <= kExtendedLast; ++c) extended_[c - kExtendedFirst] = lookup(c);
  }

  std::string lookup(char32_t c) const {
    if (auto it = map_.find(c); it != map_.end()) return it->second;
    return decompose(c);
  }

  // Empty when `c` has no ASCII form. The Latin blocks are worked out once, so the
  // common letters cost one lookup and no lock.
  std::string_view fold(char32_t c) const {
    if (c >= kLatinFirst && c <= kLatinLast) return latin_[c - kLatinFirst];
    if (c >= kExtendedFirst && c <= kExtendedLast) return extended_[c - kExtendedFirst];
    if (auto it = map_.find(c); it != map_.end()) return it->second;
    return {};
  }
  // Outside the precomputed blocks (fullwidth letters and the like): worked out each time.
  static std::string fold_rare(char32_t c) { return decompose(c); }

 private:
  static constexpr char32_t kLatinFirst = 0x80, kLatinLast = 0x24F;
  static constexpr char32_t kExtendedFirst = 0x1E00, kExtendedLast = 0x1EFF;
  std::array<std::string, kLatinLast - kLatinFirst + 1> latin_;
  std::array<std::string, kExtendedLast - kExtendedFirst + 1> extended_;

  static std::string decompose(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_LATIN || U_FAILURE(status)) return {};
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString decomposed;
    if (!nfkd->getDecomposition(static_cast<UChar32>(c), decomposed)) return {};
    std::string out;
    for (int32_t i = 0; i < decomposed.length();) {
      const UChar32 d = decomposed.char32At(i);
      i += U16_LENGTH(d);
      if (d < 0x80) {
        out.push_back(static_cast<char>(d >= 'A' && d <= 'Z' ? d + 32 : d));
      } else if (u_charType(d) != U_NON_SPACING_MARK) {
        return {};
      }
    }
    return out;
  }

  std::unordered_map<char32_t, std::string> map_;
};

FoldingTable& folding_table() {
  static FoldingTable table;
  return table;
}

// Snowball stemmers keep state, so each thread has its own.
std::string stem(std::size_t language, const std::string& token) {
  struct Stemmers {
    std::array<sb_stemmer*, kLanguageCount> s{};
    ~Stemmers() {
      for (auto* p : s)
        if (p) sb_stemmer_delete(p);
    }
  };
  thread_local Stemmers stemmers;
  sb_stemmer*& st = stemmers.s[language];
  if (!st) st = sb_stemmer_new(kSnowballNames[language], "UTF_8");
  if (!st) return token;
  const sb_symbol* out =
      sb_stemmer_stem(st, reinterpret_cast<const sb_symbol*>(token.data()), static_cast<int>(token.size()));
  if (!out) return token;
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(st)));
}

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<IndexLanguage> language_from_code(std::string_view code) noexcept {
  for (std::size_t i = 0; i < kLanguageCodes.size(); ++i)
    if (kLanguageCodes[i] == code) return static_cast<IndexLanguage>(i);
  return std::nullopt;
}

std::string_view analyzer_name(Analyzer analyzer) noexcept { return kAnalyzerNames[static_cast<std::size_t>(analyzer)]; }

Analyzer stem_analyzer(IndexLanguage language) noexcept {
  return static_cast<Analyzer>(1 + language_position(language));
}

std::string fold_token(std::string_view token) {
  if (is_ascii(token)) {
    std::string out(token);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  const std::string lower = to_lower_full(token);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t at = i;
    const char32_t c = next_scalar(lower, i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    std::string_view ascii = folding_table().fold(c);
    std::string rare;
    if (ascii.empty() && (c < 0x370 || c >= 0x1E00)) {
      rare = FoldingTable::fold_rare(c);
      ascii = rare;
    }
    if (ascii.empty()) {
      out.append(lower, at, i - at);
    } else {
      out.append(ascii);
    }
  }
  return out;
}

std::vector<Token> analyze_tokens(Analyzer analyzer, std::string_view text) {
  std::vector<Token> tokens;
  std::uint32_t position = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    char32_t c = utf8_char_at(text, i, length);
    if (!is_token_char(c)) {
      i += length;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      c = utf8_char_at(text, i, length);
      if (!is_token_char(c)) break;
      i += length;
    }
    const std::uint32_t pos = position++;
    if (i - start > kMaxTokenBytes) continue;
    Token t{fold_token(text.substr(start, i - start)), start, i, pos};
    if (analyzer != Analyzer::Folded) t.text = stem(static_cast<std::size_t>(analyzer) - 1, t.text);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::vector<std::string> analyze_text(Analyzer analyzer, std::string_view text) {
  std::vector<std::string> out;
  for (auto& t : analyze_tokens(analyzer, text)) out.push_back(std::move(t.text));
  return out;
}

std::optional<DetectedLanguage> detect_language(std::string_view text) {
  std::size_t letters = 0;
  std::size_t greek = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    if (c < 0x80 ? !((c | 32) >= 'a' && (c | 32) <= 'z') : !u_isalpha(static_cast<UChar32>(c))) continue;
    ++letters;
    UErrorCode status = U_ZERO_ERROR;
    if (c >= 0x370 && uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_GREEK) ++greek;
  }
  if (letters == 0) return std::nullopt;
  // Greek letters belong to one language: no statistics needed.
  if (greek * 2 > letters) return DetectedLanguage{"el", 1.0};

  const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  CLD2::Language language3[3];
  int percent3[3] = {0, 0, 0};
  int text_bytes = 0;
  bool reliable = false;
  const CLD2::Language lang = CLD2::DetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true,
                                                          language3, percent3, &text_bytes, &reliable);
  if (lang == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
  // The share of the text in the top language, halved when the detector itself does not
  // trust its answer (short or mixed text).
  double confidence = percent3[0] / 100.0;
  if (!reliable) confidence /= 2;
  return DetectedLanguage{CLD2::LanguageCode(lang), confidence};
}

IndexLanguage choose_language(const LanguageDetector& detector, std::string_view title, std::string_view body,
                              IndexLanguage hint) {
  std::string text;
  text.reserve(title.size() + 1 + body.size());
  text.append(title).append(" ").append(body);
  if (detector) {
    if (auto found = detector(text); found && found->confidence >= 0.5) {
      if (auto language = language_from_code(found->code)) return *language;
    }
  }
  return static_cast<IndexLanguage>(language_position(hint));
}

}  // namespace rux::index
