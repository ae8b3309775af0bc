// Entry names: the validation table with each refusal's reason, the name keys that must
// and must not clash, and the names offered instead of a taken one.
#include "core/domain/files/entry_names.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

std::string verdict(std::string_view name) {
  auto r = validate_entry_name(name);
  if (r) return "ok " + *r;
  std::string out = std::to_string(r.error().status) + " " + r.error().code + " " + r.error().reason.value_or("") +
                    " " + r.error().field.value_or("") + ": " + r.error().message;
  if (r.error().details) out += " " + boost::json::serialize(*r.error().details);
  return out;
}

TEST(EntryNames, Validation) {
  const std::string letters255(255, 'a');
  std::string emoji255;
  for (int i = 0; i < 255; ++i) emoji255 += "\xF0\x9F\x98\x80";  // four bytes each
  const std::string length = "a name has 1-255 characters";
  const std::string slash = "a name can't contain slashes or control characters";
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {" Reports ", "ok Reports"},
      {"\xC2\xA0\u3000Notes\t", "ok Notes"},  // no-break and ideographic spaces trimmed too
      {"...", "ok ..."},
      {letters255, "ok " + letters255},
      {emoji255, "ok " + emoji255},
      {"   ", "422 invalid_name required name: " + length},
      {"", "422 invalid_name required name: " + length},
      {letters255 + "b", "422 invalid_name too_long name: " + length + " {\"max\":255}"},
      {"..", "422 invalid_name name_reserved name: a name can't be . or .."},
      {" . ", "422 invalid_name name_reserved name: a name can't be . or .."},
      {"a/b", "422 invalid_name name_has_slash name: " + slash},
      {"a\\b", "422 invalid_name name_has_slash name: " + slash},
      {"a\tb", "422 invalid_name control_characters name: " + slash},
      {"a\xC2\x85z", "422 invalid_name control_characters name: " + slash},  // U+0085 inside
      {"a\x7F", "422 invalid_name control_characters name: " + slash},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.name), c.want) << c.name;
}

TEST(EntryNames, KeysClashOnlyUnderNfcAndFullLowerCase) {
  struct Case {
    const char* a;
    const char* b;
    bool clash;
  };
  const Case cases[] = {
      {"Report.PDF", "report.pdf", true},
      {"Caf\xC3\xA9", "Cafe\xCC\x81", true},                               // precomposed and combining é
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},  // ΟΔΟΣ and οδος (final ς)
      {"Stra\xC3\x9F" "e", "STRASSE", false},                               // ß is not folded to ss
      {"\xEF\xAC\x81le", "file", false},                                   // nor the ﬁ ligature
      {"report", "report ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name_key(c.a) == entry_name_key(c.b), c.clash) << c.a << " / " << c.b;
}

TEST(EntryNames, SuffixesStemsAndFreeNames) {
  EXPECT_EQ(name_with_suffix("report.pdf", "2"), "report (2).pdf");
  EXPECT_EQ(name_with_suffix("archive.tar.gz", "2"), "archive.tar (2).gz");
  EXPECT_EQ(name_with_suffix("notes", "2"), "notes (2)");
  EXPECT_EQ(name_with_suffix(".env", "2"), ".env (2)");
  EXPECT_EQ(name_with_suffix("report.pdf", "restored"), "report (restored).pdf");

  EXPECT_EQ(flow_name_stem("Invoices.RUX-FLOW.YAML"), "Invoices");
  EXPECT_EQ(flow_name_stem("old.rux-workflow.yaml"), "old");
  EXPECT_EQ(flow_name_stem(".rux-flow.yaml"), "");
  EXPECT_EQ(flow_name_stem("invoices.rux-flow.yml"), std::nullopt);

  std::set<std::string, std::less<>> taken = {entry_name_key("report.pdf"), entry_name_key("report (2).pdf"),
                                              entry_name_key("REPORT (3).PDF")};
  EXPECT_EQ(find_free_name("report.pdf", taken), "report (4).pdf");
  for (int k = 2; k <= 100; ++k) taken.insert(entry_name_key(name_with_suffix("report.pdf", std::to_string(k))));
  EXPECT_EQ(find_free_name("report.pdf", taken), std::nullopt);
}

TEST(EntryNames, ConflictErrors) {
  const auto taken = name_taken_error("f1");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.message, "an entry with this name already exists here");
  EXPECT_EQ(boost::json::serialize(*taken.details), R"({"existing_id":"f1"})");
  const auto drop = drop_box_conflict_error("f2");
  EXPECT_EQ(drop.code, "drop_box_conflict");
  EXPECT_EQ(boost::json::serialize(*drop.details), R"({"existing_id":"f2"})");
  const auto version = version_conflict_error(std::nullopt);
  EXPECT_EQ(version.status, 412);
  EXPECT_EQ(boost::json::serialize(*version.details), R"({"current_version_id":""})");
}

}  // namespace
}  // namespace rux
