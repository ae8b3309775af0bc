// Text analysis of the full-text index: how titles, paths, bodies and query words are
// cut into terms, and which language a document's stemmed copy is written in.
//
// Every analyzer cuts the text into runs of letters and digits (any script), drops
// tokens of 40 bytes or more without renumbering the positions of the others,
// lower-cases and folds Latin letters to ASCII (`rux_folded`); the stemming analyzers
// `rux_stem_<code>` then replace each token by its Snowball stem. Indexing and querying
// use the same chains, so query terms and indexed terms meet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux::index {

// The language number of the index: 0 en, 1 de, 2 fr, 3 es, 4 it, 5 el, 6 hu; any
// other number means en.
using IndexLanguage = std::uint32_t;
inline constexpr std::size_t kLanguageCount = 7;
inline constexpr std::array<std::string_view, kLanguageCount> kLanguageCodes = {"en", "de", "fr", "es",
                                                                               "it", "el", "hu"};
// A language number as a position 0..6 (out-of-range numbers select en).
[[nodiscard]] inline std::size_t language_position(IndexLanguage language) noexcept {
  return language < kLanguageCount ? language : 0;
}
[[nodiscard]] std::optional<IndexLanguage> language_from_code(std::string_view code) noexcept;

// The analyzers, by the names under which the index knows them.
enum class Analyzer : std::uint8_t { Folded, StemEn, StemDe, StemFr, StemEs, StemIt, StemEl, StemHu };
[[nodiscard]] std::string_view analyzer_name(Analyzer analyzer) noexcept;
// The stemming analyzer of a language number (en for numbers outside 0..6).
[[nodiscard]] Analyzer stem_analyzer(IndexLanguage language) noexcept;

// Tokens of 40 bytes or more are dropped.
inline constexpr std::size_t kMaxTokenBytes = 39;

struct Token {
  std::string text;
  std::size_t start = 0;     // byte offsets into the analysed text
  std::size_t end = 0;
  std::uint32_t position = 0;  // counts every run, dropped ones included
};

// The tokens of `text` under `analyzer`, in order, with offsets and positions.
[[nodiscard]] std::vector<Token> analyze_tokens(Analyzer analyzer, std::string_view text);
// Only the token texts.
[[nodiscard]] std::vector<std::string> analyze_text(Analyzer analyzer, std::string_view text);

// Letters and digits of any script: what tokens are made of.
[[nodiscard]] bool is_token_char(char32_t c) noexcept;

// Lower-cases one token and folds its Latin letters to ASCII (ß gives ss, æ gives ae);
// other scripts stay as they are.
[[nodiscard]] std::string fold_token(std::string_view token);

// A detector's answer: a language code ("en", "zh", ...) and a confidence in 0..1.
struct DetectedLanguage {
  std::string code;
  double confidence = 0;
};
// Names the language of a text, or gives no answer (text without letters). Text mostly
// in Greek letters is Greek with full confidence; otherwise letter statistics decide.
using LanguageDetector = std::function<std::optional<DetectedLanguage>(std::string_view)>;
[[nodiscard]] std::optional<DetectedLanguage> detect_language(std::string_view text);

// The language of a document: the detector's answer when it is one of the seven index
// languages with a confidence of at least 0.5, else the hint (en when out of range).
[[nodiscard]] IndexLanguage choose_language(const LanguageDetector& detector, std::string_view title,
                                            std::string_view body, IndexLanguage hint);

}  // namespace rux::index
