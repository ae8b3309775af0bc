#include "records/file_records.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

TEST(EntryRow, WordSearchHitsWordPrefixesOnly) {
  const std::string key = "annual-report_2024.pdf";
  struct Case {
    std::string_view query;
    bool hit;
  };
  const Case cases[] = {
      {"ann", true},        {"report", true},         {"2024", true},           {"p", true},
      {"pdf", true},        {"annual", true},         {"nual", false},          {"report_2024", false},
      {"annual-report", false}, {"annual report", false}, {"", false},          {"pdfx", false},
      {".pdf", false},      {"Report", false},
  };
  for (const Case& c : cases) EXPECT_EQ(name_key_word_hit(key, c.query), c.hit) << c.query;

  // White space of every kind separates words; a query holding one never hits.
  EXPECT_TRUE(name_key_word_hit("q3\u3000plan(v2)", "plan"));
  EXPECT_TRUE(name_key_word_hit("q3\u3000plan(v2)", "v2"));
  EXPECT_FALSE(name_key_word_hit("q3\u3000plan(v2)", "q3\u3000plan"));

  // Prefixes run to 32 characters, counted as characters, not bytes.
  std::string word;
  for (int i = 0; i < 40; ++i) word += "é";
  std::string first32, first33;
  for (int i = 0; i < 32; ++i) first32 += "é";
  first33 = first32 + "é";
  EXPECT_TRUE(name_key_word_hit(word, first32));
  EXPECT_FALSE(name_key_word_hit(word, first33));
}

EntryRow entry(std::string space, EntryKind kind, std::string key, std::string id) {
  EntryRow r;
  r.organisation_id = "o1";
  r.workspace_id = std::move(space);
  r.kind = kind;
  r.name_key = std::move(key);
  r.id = std::move(id);
  return r;
}

TEST(EntryRow, SearchOrderCursorAndLimit) {
  const std::vector<EntryRow> rows = {
      entry("w1", EntryKind::File, "plan.md", "f2"),       entry("w1", EntryKind::Folder, "plan", "d1"),
      entry("w1", EntryKind::File, "report.report", "f3"), entry("w2", EntryKind::File, "plan.md", "f9"),
      entry("w1", EntryKind::File, "plan.md", "f1"),
  };
  auto ids = [](const std::vector<WordHit>& hits) {
    std::string out;
    for (const auto& h : hits) out += h.id + " ";
    return out;
  };
  // By name key and id, not folders first; one space only.
  EXPECT_EQ(ids(search_entries_by_word(rows, "o1", "w1", "plan", std::nullopt, 10)), "d1 f1 f2 ");
  EXPECT_EQ(ids(search_entries_by_word(rows, "o1", "w1", "plan", WordCursor{"plan.md", "f1"}, 10)), "f2 ");
  EXPECT_EQ(ids(search_entries_by_word(rows, "o1", "w1", "plan", std::nullopt, 2)), "d1 f1 ");
  EXPECT_EQ(ids(search_entries_by_word(rows, "o1", "w1", "plan", std::nullopt, 0)), "");
  // A word that repeats gives its entry once.
  EXPECT_EQ(ids(search_entries_by_word(rows, "o1", "w1", "rep", std::nullopt, 10)), "f3 ");
}

TEST(EntryRow, NameKeyAndListingOrder) {
  EXPECT_EQ(name_key("Annual-Report_2024.PDF"), "annual-report_2024.pdf");
  EXPECT_EQ(name_key("Cafe\u0301"), name_key("CAFÉ"));  // composed before lower-casing
  EXPECT_EQ(name_key("ΟΔΟΣ"), "οδος");                // a final capital sigma
  EXPECT_TRUE(listing_order_less(entry("w", EntryKind::Folder, "b", "1"), entry("w", EntryKind::File, "a", "0")));
  EXPECT_TRUE(listing_order_less(entry("w", EntryKind::File, "10", "9"), entry("w", EntryKind::File, "9", "0")));
}

TEST(EntryRow, ValueRules) {
  const std::string required =
      R"({"organisation_id":"o1","workspace_id":"w1","parent_id":"root","kind":"file","name_key":"a","id":"f1",)"
      R"("name":"A","updated_at":"2025-03-01T09:30:00Z"})";
  struct Case {
    std::string_view extra, failure;
  };
  const Case cases[] = {
      {R"(,"has_served_version":null)", ""},
      {R"(,"scan_status":{"clean":null})", ""},
      {R"(,"scan_status":"Clean")", "unknown variant `Clean`, expected one of `scanning`, `clean`, `infected`, `failed`"},
      {R"(,"current_version":-1)", ""},
      {R"(,"current_version":2147483648)", "invalid value: integer `2147483648`, expected i32"},
  };
  for (const Case& c : cases) {
    auto r = read_record<EntryRow>(replace(required, "}", std::string(c.extra) + "}"));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.extra;
  }
  // `updated_by` has no default: the array form needs all 14 elements.
  EXPECT_EQ(without_position(outcome(read_record<EntryRow>(
                R"(["o1","w1","root","file","a","f1","A",null,null,null,null,null,"2025-03-01T09:30:00Z"])"))),
            "invalid length 13, expected struct EntryRow with 14 elements");
  auto served_null = read_record<EntryRow>(replace(required, "}", R"(,"has_served_version":null})"));
  auto served_false = read_record<EntryRow>(replace(required, "}", R"(,"has_served_version":false})"));
  ASSERT_TRUE(served_null && served_false);
  EXPECT_EQ(served_null->has_served_version, std::nullopt);
  EXPECT_EQ(served_false->has_served_version, false);
}

TEST(FileVersionRecord, ValueRulesAndServedVersion) {
  const std::string base =
      R"({"organisation_id":"o1","file_id":"f1","version":1,"id":"v1","object_key":"k","size_bytes":1,)"
      R"("sha256":"00","content_type":"text/plain","source":"upload","author_id":"u1","author_kind":"user",)"
      R"("scan_status":"scanning","created_at":"2024-05-01T09:30:00Z"})";
  struct Case {
    std::string_view from, to, failure;
  };
  const Case cases[] = {
      {"}", R"(,"dimensions":null})", ""},
      {"}", R"(,"dimensions":{"width":640})", "missing field `height`"},
      {"}", R"(,"dimensions":[640,480]})", ""},
      {"}", R"(,"dimensions":{"width":-1,"height":1}})", "invalid value: integer `-1`, expected u32"},
      {R"("author_kind":"user")", R"("author_kind":"platform_user")",
       "unknown variant `platform_user`, expected one of `user`, `agent`, `system`"},
      {R"("version":1)", R"("version":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("size_bytes":1)", R"("size_bytes":-1)", ""},
  };
  for (const Case& c : cases) {
    auto r = read_record<FileVersionRecord>(replace(base, c.from, c.to));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.to;
  }
  auto version = [](std::int32_t n, ScanStatus s) {
    FileVersionRecord v;
    v.version = n;
    v.scan_status = s;
    return v;
  };
  const std::vector<FileVersionRecord> versions = {version(1, ScanStatus::Clean), version(3, ScanStatus::Scanning),
                                                   version(2, ScanStatus::Clean), version(4, ScanStatus::Infected)};
  ASSERT_NE(served_version(versions), nullptr);
  EXPECT_EQ(served_version(versions)->version, 2);
  EXPECT_EQ(served_version({version(1, ScanStatus::Failed)}), nullptr);
}

TEST(TrashRecord, DaysAndPages) {
  EXPECT_EQ(utc_day_text(Timestamp{1'741'131'000, 0}), "2025-03-04");  // 23:30 UTC
  EXPECT_EQ(utc_day_text(Timestamp{1'748'736'600, 0}), "2025-06-01");  // 00:10 UTC
  EXPECT_EQ(utc_day_text(Timestamp{-1, 999'999'999}), "1969-12-31");

  auto trashed = [](std::string space, std::string id, std::int64_t at) {
    TrashRecord t;
    t.organisation_id = "o1";
    t.workspace_id = std::move(space);
    t.id = std::move(id);
    t.trashed_at = Timestamp{at, 0};
    return t;
  };
  const std::vector<TrashRecord> entries = {trashed("w1", "b", 10), trashed("w1", "a", 10), trashed("w1", "c", 20),
                                            trashed("w2", "z", 30)};
  auto ids = [](const std::vector<TrashRecord>& list) {
    std::string out;
    for (const auto& t : list) out += t.id;
    return out;
  };
  EXPECT_EQ(ids(trash_page(entries, "o1", "w1", std::nullopt, 10)), "cab");
  EXPECT_EQ(ids(trash_page(entries, "o1", "w1", TrashCursor{Timestamp{10, 0}, "a"}, 10)), "b");
  EXPECT_EQ(ids(trash_page(entries, "o1", "w1", std::nullopt, 2)), "ca");

  EXPECT_EQ(without_position(outcome(read_record<TrashRecord>(
                R"({"organisation_id":"o1","workspace_id":"w1","trashed_at":"2025-03-01T09:30:00Z","id":"d1",)"
                R"("kind":null,"name":"Old","original_parent_id":"root","trashed_by":"u1",)"
                R"("purge_after":"2025-03-04T23:30:00Z"})"))),
            "expected value");
}

}  // namespace
}  // namespace rux
