#include "index/analysis.hpp"

#include <gtest/gtest.h>

namespace rux::index {
namespace {

using Tokens = std::vector<std::string>;

TEST(Analysis, ChainsCutLowerFoldAndStem) {
  const std::string forty(40, 'x');
  const std::string thirty_nine(39, 'y');
  struct Case {
    Analyzer analyzer;
    std::string text;
    Tokens tokens;
  } cases[] = {
      {Analyzer::Folded, "Ürün-Kodu_42 café", {"urun", "kodu", "42", "cafe"}},
      {Analyzer::StemEn, "Running runs", {"run", "run"}},
      {Analyzer::Folded, "Running runs", {"running", "runs"}},
      {Analyzer::Folded, "Straße ÆTHER œuvre Łódź", {"strasse", "aether", "oeuvre", "lodz"}},
      // Greek is lower-cased, never transliterated; its final sigma stays.
      {Analyzer::Folded, "ΚΑΛΗΜΕΡΑ Κόσμος", {"καλημερα", "κόσμος"}},
      {Analyzer::Folded, "東京 タワー 123", {"東京", "タワー", "123"}},
      {Analyzer::Folded, forty + " " + thirty_nine, {thirty_nine}},
      {Analyzer::StemEn, forty + " " + thirty_nine, {thirty_nine}},
      {Analyzer::StemFr, "Émissions réservées", {"emiss", "reserve"}},
      {Analyzer::StemDe, "Häuser", {"haus"}},
      {Analyzer::Folded, "  -- ... ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analyze_text(c.analyzer, c.text), c.tokens) << analyzer_name(c.analyzer) << " on " << c.text;
  }
}

TEST(Analysis, TokensKeepByteOffsetsAndPositionsOfDroppedTokens) {
  const std::string text = "é " + std::string(45, 'z') + " fin";
  const auto tokens = analyze_tokens(Analyzer::Folded, text);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "e");
  EXPECT_EQ(tokens[0].start, 0u);
  EXPECT_EQ(tokens[0].end, 2u);  // two bytes of é
  EXPECT_EQ(tokens[0].position, 0u);
  EXPECT_EQ(tokens[1].text, "fin");
  EXPECT_EQ(tokens[1].position, 2u);  // the long token kept its place
  EXPECT_EQ(text.substr(tokens[1].start, tokens[1].end - tokens[1].start), "fin");
}

TEST(Analysis, LanguageChoiceUsesConfidentIndexLanguagesElseTheHint) {
  auto fixed = [](std::string code, double confidence) -> LanguageDetector {
    return [=](std::string_view) { return std::optional<DetectedLanguage>(DetectedLanguage{code, confidence}); };
  };
  struct Case {
    LanguageDetector detector;
    IndexLanguage hint;
    IndexLanguage chosen;
  } cases[] = {
      {fixed("de", 0.45), 0, 0},  // below 0.5: the hint
      {fixed("de", 0.5), 0, 1},
      {fixed("hu", 0.9), 2, 6},
      {fixed("zh", 0.99), 2, 2},  // not an index language
      {fixed("de", 0.2), 42, 0},  // an out-of-range hint means en
      {[](std::string_view) { return std::optional<DetectedLanguage>(); }, 3, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_language(c.detector, "t", "b", c.hint), c.chosen);
}

TEST(Analysis, DetectorKnowsGreekByItsLettersAndOthersByStatistics) {
  EXPECT_EQ(choose_language(detect_language, "Καλημέρα", "σε όλους τους φίλους", 1), 5u);
  EXPECT_EQ(choose_language(detect_language,
                            "Die Versammlung der Aktionäre",
                            "Die Hauptversammlung hat beschlossen, dass die Dividende für das vergangene "
                            "Geschäftsjahr erhöht wird und der Vorstand entlastet ist.",
                            0),
            1u);
  EXPECT_FALSE(detect_language("1234 -- 5678").has_value());
  EXPECT_EQ(choose_language(detect_language, "", "", 4), 4u);
}

}  // namespace
}  // namespace rux::index
