// ContentStore cases over every back end: listing order and keyset pages, the word
// prefix search, app manifests, versions, search text, the trash and its due days,
// pending scans and objects, both claims, and what each kind of change-set element
// does, deleting a file above all.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/store/content_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ContentCases : public StoreCasesTest<BackEnd> {
 protected:
  ContentStore& content() { return *this->stores().content; }

  static EntryRow row(std::string parent, EntryKind kind, std::string key, std::string id, std::string space = "w1",
                      std::string org = "o1") {
    EntryRow r;
    r.organisation_id = std::move(org);
    r.workspace_id = std::move(space);
    r.parent_id = std::move(parent);
    r.kind = kind;
    r.name = key;
    r.name_key = std::move(key);
    r.id = std::move(id);
    return r;
  }
  FileRecord file(std::string id, std::string space = "w1") const {
    FileRecord f;
    f.organisation_id = "o1";
    f.workspace_id = std::move(space);
    f.id = std::move(id);
    f.parent_id = "root";
    f.name = "Name of " + f.id;
    f.current_version_id = f.id + "-v1";
    f.content_type = "text/plain";
    f.created_by = "u1";
    f.updated_by = "u1";
    f.created_at = this->t_;
    f.updated_at = this->t_;
    return f;
  }
  FolderRecord folder(std::string id) const {
    FolderRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = std::move(id);
    f.parent_id = "root";
    f.name = "Folder " + f.id;
    f.source = "local";
    f.created_by = "u1";
    f.created_at = this->t_;
    f.updated_at = this->t_;
    return f;
  }
  FileVersionRecord version(std::string file_id, std::int32_t number, std::string org = "o1") const {
    FileVersionRecord v;
    v.organisation_id = std::move(org);
    v.file_id = std::move(file_id);
    v.version = number;
    v.id = v.file_id + "-v" + std::to_string(number);
    v.object_key = "orgs/o1/files/" + v.file_id + "/" + v.id;
    v.sha256 = std::string(64, 'a');
    v.content_type = "text/plain";
    v.author_id = "u1";
    v.created_at = this->t_;
    return v;
  }
  static TrashRecord trashed(std::string id, Timestamp at, Timestamp purge_after, std::string org = "o1",
                             std::string space = "w1") {
    TrashRecord t;
    t.organisation_id = std::move(org);
    t.workspace_id = std::move(space);
    t.id = std::move(id);
    t.trashed_at = at;
    t.purge_after = purge_after;
    t.name = "x";
    t.original_parent_id = "root";
    t.trashed_by = "u1";
    return t;
  }
  static NameClaim claim(std::string entry, EntryKind kind, std::string key = "plan", std::string parent = "root") {
    return NameClaim{"o1", "w1", std::move(parent), std::move(key), std::move(entry), kind};
  }

  void apply(std::vector<ContentChange> changes, const std::vector<OutboxEvent>& events = {}) {
    auto applied = content().apply_content_changes(changes, events);
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_EQ(*applied, ContentApplyOutcome::Applied);
  }

  // The ids of a folder's page, space separated.
  std::string children(std::string_view parent, const std::optional<ListingCursor>& after, std::size_t limit,
                       std::string_view space = "w1") {
    auto page = content().list_children("o1", space, parent, after, limit);
    EXPECT_TRUE(page) << page.error().chain_text();
    std::string out;
    for (const EntryRow& r : page.value_or(std::vector<EntryRow>{})) out += (out.empty() ? "" : " ") + r.id;
    return out;
  }
  std::string searched(std::string_view query, const std::optional<NameCursor>& after = std::nullopt,
                       std::size_t limit = 100) {
    auto hits = content().search_entry_names("o1", "w1", query, after, limit);
    EXPECT_TRUE(hits) << hits.error().chain_text();
    std::string out;
    for (const NameMatch& m : hits.value_or(std::vector<NameMatch>{})) {
      out += (out.empty() ? "" : " ") + m.id + (m.kind == EntryKind::Folder ? "/" : "");
    }
    return out;
  }
  std::string versions(std::string_view file_id, std::optional<std::int32_t> below, std::size_t limit) {
    auto page = content().list_file_versions("o1", file_id, below, limit);
    EXPECT_TRUE(page) << page.error().chain_text();
    std::string out;
    for (const auto& v : page.value_or(std::vector<FileVersionRecord>{})) {
      out += (out.empty() ? "" : " ") + std::to_string(v.version);
    }
    return out;
  }
  std::string trash_ids(const std::optional<TrashCursor>& after, std::size_t limit) {
    auto page = content().list_trash("o1", "w1", after, limit);
    EXPECT_TRUE(page) << page.error().chain_text();
    std::string out;
    for (const auto& t : page.value_or(std::vector<TrashRecord>{})) out += (out.empty() ? "" : " ") + t.id;
    return out;
  }
  std::optional<FileRecord> stored_file(std::string_view id) {
    auto f = content().get_file("o1", "w1", id);
    EXPECT_TRUE(f) << f.error().chain_text();
    return f.value_or(std::nullopt);
  }
  std::optional<NameHolder> claimed(const NameClaim& c) {
    auto holder = content().claim_name(c);
    EXPECT_TRUE(holder) << holder.error().chain_text();
    return holder.value_or(std::nullopt);
  }
  bool version_claimed(std::string_view file_id, std::int32_t number, std::string_view version_id) {
    auto got = content().claim_version_number("o1", file_id, number, version_id);
    EXPECT_TRUE(got) << got.error().chain_text();
    return got && *got;
  }
  std::optional<std::string> search_text(std::string_view file_id, std::string_view version_id,
                                         std::string_view org = "o1") {
    auto text = content().get_search_text(org, file_id, version_id);
    EXPECT_TRUE(text) << text.error().chain_text();
    return text.value_or(std::nullopt);
  }
};

TYPED_TEST_SUITE_P(ContentCases);

TYPED_TEST_P(ContentCases, FoldersListBeforeFilesThenByNameKeyAndId) {
  using K = EntryKind;
  this->apply({change::PutListing{this->row("root", K::File, "alpha", "f1")},
               change::PutListing{this->row("root", K::Folder, "zeta", "d3")},
               change::PutListing{this->row("root", K::Folder, "b", "d2")},
               change::PutListing{this->row("root", K::Folder, "a", "d1")},
               change::PutListing{this->row("root", K::File, "0", "f0b")},
               change::PutListing{this->row("root", K::File, "0", "f0a")},
               change::PutListing{this->row("d1", K::File, "inner", "f9")},
               change::PutListing{this->row("root", K::File, "other-space", "f8", "w2")}});

  EXPECT_EQ(this->children("root", std::nullopt, 100), "d1 d2 d3 f0a f0b f1");
  EXPECT_EQ(this->children("d1", std::nullopt, 100), "f9");
  EXPECT_EQ(this->children("root", std::nullopt, 0), "");

  // Pages of two, each continuing strictly after the last row of the one before.
  EXPECT_EQ(this->children("root", std::nullopt, 2), "d1 d2");
  EXPECT_EQ(this->children("root", ListingCursor{K::Folder, "b", "d2"}, 2), "d3 f0a");
  EXPECT_EQ(this->children("root", ListingCursor{K::File, "0", "f0a"}, 2), "f0b f1");
  EXPECT_EQ(this->children("root", ListingCursor{K::File, "alpha", "f1"}, 2), "");
}

TYPED_TEST_P(ContentCases, NameSearchMatchesWordPrefixesOnly) {
  using K = EntryKind;
  const std::string long_word(40, 'w');
  this->apply({change::PutListing{this->row("root", K::File, "q3 report-final.pdf", "f1")},
               change::PutListing{this->row("root", K::Folder, "reports", "d1")},
               change::PutListing{this->row("d1", K::File, long_word + ".txt", "f2")},
               change::PutListing{this->row("root", K::File, "report.txt", "f9", "w2")}});
  struct Case {
    std::string query;
    std::string hits;
  };
  const Case cases[] = {
      {"q", "f1"},        {"q3", "f1"},     {"rep", "f1 d1/"},         {"report", "f1 d1/"},
      {"final", "f1"},    {"pdf", "f1"},    {"3", ""},                 {"eport", ""},
      {"report-final", ""}, {"", ""},       {"Report", ""},            {std::string(32, 'w'), "f2"},
      {std::string(33, 'w'), ""},           {"txt", "f2"},
  };
  for (const Case& c : cases) EXPECT_EQ(this->searched(c.query), c.hits) << "query " << c.query;

  EXPECT_EQ(this->searched("rep", std::nullopt, 1), "f1");
  EXPECT_EQ(this->searched("rep", NameCursor{"q3 report-final.pdf", "f1"}, 1), "d1/");
  EXPECT_EQ(this->searched("rep", NameCursor{"reports", "d1"}, 1), "");
  EXPECT_EQ(this->searched("rep", std::nullopt, 0), "");
}

TYPED_TEST_P(ContentCases, AppManifestsAreFilesNamedBeforeTheSuffix) {
  using K = EntryKind;
  this->apply({change::PutListing{this->row("root", K::File, "x.rux-app.toml", "a1")},
               // The same file under a second parent (a move half done) is listed once.
               change::PutListing{this->row("d1", K::File, "x.rux-app.toml", "a1")},
               change::PutListing{this->row("root", K::File, ".rux-app.toml", "a2")},
               change::PutListing{this->row("root", K::Folder, "x.rux-app.toml", "d9")},
               change::PutListing{this->row("root", K::File, "x.rux-app.toml.bak", "a4")},
               change::PutListing{this->row("root", K::File, "y.rux-app.toml", "a3", "w2")},
               change::PutListing{this->row("root", K::File, "z.rux-app.toml", "a5", "w1", "o2")}});
  auto listed = [&](const std::optional<SpaceEntryCursor>& after, std::size_t limit) {
    auto page = this->content().list_app_manifests("o1", after, limit);
    EXPECT_TRUE(page) << page.error().chain_text();
    std::string out;
    for (const SpaceEntry& e : page.value_or(std::vector<SpaceEntry>{})) {
      out += (out.empty() ? "" : " ") + e.workspace_id + ":" + e.id;
    }
    return out;
  };
  EXPECT_EQ(listed(std::nullopt, 10), "w1:a1 w2:a3");
  EXPECT_EQ(listed(std::nullopt, 1), "w1:a1");
  EXPECT_EQ(listed(SpaceEntry{"w1", "a1"}, 10), "w2:a3");
  EXPECT_EQ(listed(std::nullopt, 0), "");
}

TYPED_TEST_P(ContentCases, VersionsPageNewestFirst) {
  this->apply({change::PutFileVersion{this->version("f1", 2)}, change::PutFileVersion{this->version("f1", 1)},
               change::PutFileVersion{this->version("f1", 3)}, change::PutFileVersion{this->version("f0", 7)},
               change::PutFileVersion{this->version("f2", 1)}, change::PutFileVersion{this->version("f1", 9, "o2")}});
  EXPECT_EQ(this->versions("f1", std::nullopt, 10), "3 2 1");
  EXPECT_EQ(this->versions("f1", std::nullopt, 1), "3");
  EXPECT_EQ(this->versions("f1", 3, 10), "2 1");
  EXPECT_EQ(this->versions("f1", 3, 1), "2");
  EXPECT_EQ(this->versions("f1", 1, 10), "");
  EXPECT_EQ(this->versions("f1", std::nullopt, 0), "");

  auto second = this->content().get_file_version("o1", "f1", 2);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, this->version("f1", 2));
  auto missing = this->content().get_file_version("o1", "f1", 4);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TYPED_TEST_P(ContentCases, SearchTextIsReplacedAndDeletedByVersionOrFile) {
  auto& c = this->content();
  ASSERT_TRUE(c.put_search_text("o1", "f1", "v1", "first"));
  ASSERT_TRUE(c.put_search_text("o1", "f1", "v1", "replaced"));
  ASSERT_TRUE(c.put_search_text("o1", "f1", "v2", "second"));
  ASSERT_TRUE(c.put_search_text("o1", "f2", "v1", "other file"));
  ASSERT_TRUE(c.put_search_text("o2", "f1", "v1", "other organisation"));
  EXPECT_EQ(this->search_text("f1", "v1"), "replaced");

  ASSERT_TRUE(c.delete_search_text("o1", "f1", "v2"));
  EXPECT_EQ(this->search_text("f1", "v2"), std::nullopt);
  EXPECT_EQ(this->search_text("f1", "v1"), "replaced");

  ASSERT_TRUE(c.put_search_text("o1", "f1", "v2", "again"));
  ASSERT_TRUE(c.delete_search_text("o1", "f1", std::nullopt));
  EXPECT_EQ(this->search_text("f1", "v1"), std::nullopt);
  EXPECT_EQ(this->search_text("f1", "v2"), std::nullopt);
  EXPECT_EQ(this->search_text("f2", "v1"), "other file");
  EXPECT_EQ(this->search_text("f1", "v1", "o2"), "other organisation");
}

TYPED_TEST_P(ContentCases, TrashPagesNewestFirstAndFallsDueByItsPurgeDay) {
  const Timestamp day1 = Timestamp{1'772'323'200, 0};  // 2026-03-01T00:00:00Z
  const Timestamp day2 = day1.plus_seconds(86'400);
  const Timestamp last_moment = day2.plus_nanos(-1'000'000);  // 2026-03-01T23:59:59.999Z
  this->apply({change::PutTrash{this->trashed("c", Timestamp{10, 0}, day2)},
               change::PutTrash{this->trashed("a", Timestamp{20, 0}, last_moment)},
               change::PutTrash{this->trashed("b", Timestamp{10, 0}, day1)},
               change::PutTrash{this->trashed("d", Timestamp{5, 0}, day2)},
               // Trashed on the first day, due on the second: its purge day counts.
               change::PutTrash{this->trashed("e", day1.plus_seconds(60), day2.plus_seconds(3600))},
               change::PutTrash{this->trashed("z", Timestamp{30, 0}, day1, "o1", "w2")},
               change::PutTrash{this->trashed("y", Timestamp{30, 0}, day1, "o0", "w9")}});

  EXPECT_EQ(this->trash_ids(std::nullopt, 10), "e a b c d");
  EXPECT_EQ(this->trash_ids(TrashCursor{Timestamp{10, 0}, "b"}, 10), "c d");
  EXPECT_EQ(this->trash_ids(TrashCursor{Timestamp{20, 0}, "a"}, 1), "b");
  EXPECT_EQ(this->trash_ids(std::nullopt, 0), "");

  auto due = this->content().list_trash_due(CivilDate{2026, 3, 1});
  ASSERT_TRUE(due) << due.error().chain_text();
  std::string listed;
  for (const DueTrashEntry& e : *due) {
    listed += e.organisation_id + "/" + e.workspace_id + "/" + e.id + " ";
    EXPECT_EQ(e.due_day.day, 1u);
    EXPECT_EQ(e.kind, EntryKind::File);
  }
  EXPECT_EQ(listed, "o0/w9/y o1/w1/a o1/w1/b o1/w2/z ");
  auto next = this->content().list_trash_due(CivilDate{2026, 3, 2});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), 3u);  // c, d, e
}

TYPED_TEST_P(ContentCases, PendingScansAndTheObjectsOfOneDay) {
  auto& c = this->content();
  PendingScan s2{"o1", "w1", "f1", 2, "v2", this->t_};
  PendingScan s1{"o2", "w1", "f1", 1, "v1", this->t_};
  this->apply({change::PutPendingScan{s2}, change::PutPendingScan{s1}});
  auto scans = c.list_pending_scans();
  ASSERT_TRUE(scans);
  EXPECT_EQ(*scans, (std::vector<PendingScan>{s1, s2}));
  this->apply({change::DeletePendingScan{"v1"}, change::DeletePendingScan{"never"}});
  scans = c.list_pending_scans();
  ASSERT_TRUE(scans);
  EXPECT_EQ(*scans, (std::vector<PendingScan>{s2}));

  const Timestamp day = Timestamp{1'772'323'200, 0};  // 2026-03-01T00:00:00Z
  const PendingObject late{"k2", "o1", day.plus_seconds(86'399).plus_nanos(999'000'000)};
  const PendingObject early{"k1", "o2", day};
  const PendingObject next{"k0", "o1", day.plus_seconds(86'400)};
  for (const auto& o : {late, early, next}) ASSERT_TRUE(c.put_pending_object(o));
  auto first = c.list_pending_objects_for_day(CivilDate{2026, 3, 1});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<PendingObject>{early, late}));
  auto second = c.list_pending_objects_for_day(CivilDate{2026, 3, 2});
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (std::vector<PendingObject>{next}));

  ASSERT_TRUE(c.delete_pending_object("k1"));
  ASSERT_TRUE(c.delete_pending_object("never"));
  first = c.list_pending_objects_for_day(CivilDate{2026, 3, 1});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<PendingObject>{late}));
  auto empty = c.list_pending_objects_for_day(CivilDate{2026, 3, 3});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TYPED_TEST_P(ContentCases, ANameIsHeldByOneEntryUntilItReleasesIt) {
  using K = EntryKind;
  EXPECT_EQ(this->claimed(this->claim("E", K::Folder)), std::nullopt);
  EXPECT_EQ(this->claimed(this->claim("E", K::File)), std::nullopt);  // the holder again: its kind is rewritten
  EXPECT_EQ(this->claimed(this->claim("F", K::Folder)), (NameHolder{"E", K::File}));
  // The same key in another folder is another name.
  EXPECT_EQ(this->claimed(this->claim("F", K::Folder, "plan", "d1")), std::nullopt);

  ASSERT_TRUE(this->content().release_name(this->claim("F", K::Folder)));  // not F's: nothing changes
  EXPECT_EQ(this->claimed(this->claim("G", K::File)), (NameHolder{"E", K::File}));
  ASSERT_TRUE(this->content().release_name(this->claim("E", K::Folder)));  // the kind is not compared
  EXPECT_EQ(this->claimed(this->claim("G", K::File)), std::nullopt);
  ASSERT_TRUE(this->content().release_name(this->claim("nobody", K::File, "free")));

  // Inside a change set the release follows the same rule, and commits with the set.
  EXPECT_EQ(this->claimed(this->claim("H", K::File, "memo")), std::nullopt);
  this->apply({change::ReleaseName{this->claim("other", K::File, "memo")}});
  EXPECT_EQ(this->claimed(this->claim("I", K::File, "memo")), (NameHolder{"H", K::File}));
  this->apply({change::ReleaseName{this->claim("H", K::File, "memo")}});
  EXPECT_EQ(this->claimed(this->claim("I", K::File, "memo")), std::nullopt);
}

TYPED_TEST_P(ContentCases, AVersionNumberStaysWithItsFirstClaimant) {
  EXPECT_TRUE(this->version_claimed("f1", 2, "va"));
  EXPECT_TRUE(this->version_claimed("f1", 2, "va"));
  EXPECT_FALSE(this->version_claimed("f1", 2, "vb"));
  EXPECT_TRUE(this->version_claimed("f1", 3, "vb"));
  EXPECT_TRUE(this->version_claimed("f2", 2, "vb"));

  ASSERT_TRUE(this->content().release_version_claim("o1", "f1", 2, "vb"));  // not vb's
  EXPECT_FALSE(this->version_claimed("f1", 2, "vb"));
  ASSERT_TRUE(this->content().release_version_claim("o1", "f1", 2, "va"));
  EXPECT_TRUE(this->version_claimed("f1", 2, "vb"));
}

TYPED_TEST_P(ContentCases, OfClaimsRacingForOneNameOrNumberExactlyOneWins) {
  constexpr int kCallers = 8;
  std::atomic<int> names_won{0};
  std::atomic<int> numbers_won{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      const std::string entry = "e" + std::to_string(i);
      auto name = this->content().claim_name(this->claim(entry, EntryKind::File, "race"));
      if (name && !*name) ++names_won;
      auto number = this->content().claim_version_number("o1", "f1", 1, entry);
      if (number && *number) ++numbers_won;
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(names_won.load(), 1);
  EXPECT_EQ(numbers_won.load(), 1);
}

TYPED_TEST_P(ContentCases, APutKeepsTheStoredServedVersionWhichOnlyMovesForward) {
  FileRecord given = this->file("f1");
  given.served_version = 5;
  given.served_version_id = "claimed-by-caller";
  this->apply({change::PutFile{given}});
  auto stored = this->stored_file("f1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->served_version, std::nullopt);
  EXPECT_EQ(stored->served_version_id, std::nullopt);

  const auto mark = [](std::string file_id, std::int32_t v) {
    return change::MarkServed{"o1", "w1", std::move(file_id), "v" + std::to_string(v), v};
  };
  struct Case {
    std::int32_t mark;
    std::int32_t served_after;
  };
  // From no served version, each mark in turn.
  const Case cases[] = {{3, 3}, {4, 4}, {4, 4}, {2, 4}, {-1, 4}, {7, 7}};
  for (const Case& c : cases) {
    this->apply({mark("f1", c.mark)});
    stored = this->stored_file("f1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->served_version, c.served_after) << "mark " << c.mark;
    EXPECT_EQ(stored->served_version_id, "v" + std::to_string(c.served_after)) << "mark " << c.mark;
  }

  // A later put keeps 7 whatever it carries; its other fields are stored.
  given.name = "Renamed";
  given.served_version = 1;
  given.revision = 9;
  // A mark of a missing file does nothing and the set goes on.
  this->apply({change::PutFile{given}, mark("missing", 3)});
  stored = this->stored_file("f1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->served_version, 7);
  EXPECT_EQ(stored->served_version_id, "v7");
  EXPECT_EQ(stored->name, "Renamed");
  EXPECT_EQ(stored->revision, 9u);
  EXPECT_FALSE(this->stored_file("missing"));

  // Within one set a mark sees the file that an earlier element put.
  this->apply({change::PutFile{this->file("f2")}, mark("f2", 1)});
  stored = this->stored_file("f2");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->served_version, 1);
}

TYPED_TEST_P(ContentCases, ListingRowsGoOnlyByTheirWholeKey) {
  using K = EntryKind;
  EntryRow old_row = this->row("root", K::File, "a.txt", "f1");
  this->apply({change::PutListing{old_row}});

  EntryRow other_key = old_row;
  other_key.name_key = "b.txt";
  this->apply({change::DeleteListing{other_key}});
  EXPECT_EQ(this->children("root", std::nullopt, 10), "f1");

  // A rename: the old row goes, the new one comes, in one set.
  EntryRow renamed = other_key;
  renamed.name = "B.txt";
  this->apply({change::DeleteListing{old_row}, change::PutListing{renamed}});
  auto page = this->content().list_children("o1", "w1", "root", std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front(), renamed);

  // Two puts of one key in one set: the later wins.
  EntryRow later = renamed;
  later.size_bytes = 42;
  this->apply({change::PutListing{renamed}, change::PutListing{later}});
  page = this->content().list_children("o1", "w1", "root", std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().size_bytes, 42);
}

TYPED_TEST_P(ContentCases, DeletingAFileTakesEverythingThatNamesIt) {
  using K = EntryKind;
  auto& c = this->content();
  // Two files with the same set of rows; only f1 is deleted.
  for (std::string id : {"f1", "f2"}) {
    this->apply({change::PutFile{this->file(id)}, change::PutFileVersion{this->version(id, 1)},
                 change::PutFileVersion{this->version(id, 2)},
                 change::PutListing{this->row("root", K::File, id + ".txt", id)},
                 change::PutTrash{this->trashed(id, this->t_, this->t_)},
                 change::PutPendingScan{PendingScan{"o1", "w1", id, 2, id + "-v2", this->t_}}});
    EXPECT_TRUE(this->version_claimed(id, 1, id + "-v1"));
    EXPECT_TRUE(this->version_claimed(id, 2, id + "-v2"));
    EXPECT_EQ(this->claimed(this->claim(id, K::File, id + ".txt")), std::nullopt);
    ASSERT_TRUE(c.put_search_text("o1", id, id + "-v1", "text"));
  }
  // The same id in another organisation is another file.
  ASSERT_TRUE(c.put_search_text("o2", "f1", "f1-v1", "text"));

  this->apply({change::DeleteFile{"o1", "w1", "f1"}});

  EXPECT_FALSE(this->stored_file("f1"));
  EXPECT_EQ(this->versions("f1", std::nullopt, 10), "");
  EXPECT_TRUE(this->version_claimed("f1", 1, "someone-else"));
  EXPECT_EQ(this->children("root", std::nullopt, 10), "f2");
  EXPECT_EQ(this->trash_ids(std::nullopt, 10), "f2");
  EXPECT_EQ(this->claimed(this->claim("new", K::File, "f1.txt")), std::nullopt);
  EXPECT_EQ(this->search_text("f1", "f1-v1"), std::nullopt);
  EXPECT_EQ(this->search_text("f1", "f1-v1", "o2"), "text");
  auto scans = c.list_pending_scans();  // scans are dropped by version, by the caller
  ASSERT_TRUE(scans);
  EXPECT_EQ(scans->size(), 2u);

  // f2 keeps all of it.
  EXPECT_TRUE(this->stored_file("f2"));
  EXPECT_EQ(this->versions("f2", std::nullopt, 10), "2 1");
  EXPECT_FALSE(this->version_claimed("f2", 1, "someone-else"));
  EXPECT_EQ(this->claimed(this->claim("new", K::File, "f2.txt")), (NameHolder{"f2", K::File}));
  EXPECT_EQ(this->search_text("f2", "f2-v1"), "text");
}

TYPED_TEST_P(ContentCases, DeletingAVersionOrAFolderTouchesNothingElse) {
  using K = EntryKind;
  this->apply({change::PutFileVersion{this->version("f1", 1)}, change::PutFileVersion{this->version("f1", 2)},
               change::PutFolder{this->folder("d1")}, change::PutListing{this->row("root", K::Folder, "d1", "d1")}});
  EXPECT_TRUE(this->version_claimed("f1", 2, "f1-v2"));
  EXPECT_EQ(this->claimed(this->claim("d1", K::Folder, "d1")), std::nullopt);

  this->apply({change::DeleteFileVersion{"o1", "f1", 2}, change::DeleteFolder{"o1", "w1", "d1"}});
  EXPECT_EQ(this->versions("f1", std::nullopt, 10), "1");
  // The deleted version's number stays claimed, so it is never handed out again.
  EXPECT_FALSE(this->version_claimed("f1", 2, "another"));
  auto folder = this->content().get_folder("o1", "w1", "d1");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);
  EXPECT_EQ(this->children("root", std::nullopt, 10), "d1");
  EXPECT_EQ(this->claimed(this->claim("x", K::Folder, "d1")), (NameHolder{"d1", K::Folder}));
}

TYPED_TEST_P(ContentCases, ChangeSetsStoreRecordsAndCommitTheirEvents) {
  auto& c = this->content();
  // Nothing to change still commits the events.
  this->apply({}, this->events({"e1"}));
  EXPECT_TRUE(this->committed("e1"));

  // A creation through a reaching space notes it; that never fails the set.
  const FolderRecord d1 = this->folder("d1");
  const FileRecord f1 = this->file("f1");
  this->apply({change::NoteReachCreation{DropBoxRecord{"o1", "w1", "w2", "d1", this->t_, EntryKind::Folder}},
               change::PutFolder{d1}, change::PutFile{f1}},
              this->events({"e2"}));
  EXPECT_TRUE(this->committed("e2"));
  auto folder = c.get_folder("o1", "w1", "d1");
  ASSERT_TRUE(folder && *folder);
  EXPECT_EQ(**folder, d1);
  EXPECT_EQ(this->stored_file("f1"), f1);

  auto folder_ids = c.list_folder_ids("o1", "w1");
  auto file_ids = c.list_file_ids("o1", "w1");
  auto none = c.list_file_ids("o1", "w2");
  ASSERT_TRUE(folder_ids && file_ids && none);
  EXPECT_EQ(*folder_ids, std::vector<std::string>{"d1"});
  EXPECT_EQ(*file_ids, std::vector<std::string>{"f1"});
  EXPECT_TRUE(none->empty());
}

TYPED_TEST_P(ContentCases, AnExpectedRevisionHoldsTheWholeSetBackUnlessItIsStored) {
  using K = EntryKind;
  FileRecord f1 = this->file("f1");
  f1.revision = 4;
  FolderRecord d1 = this->folder("d1");
  d1.revision = 2;
  this->apply({change::PutFile{f1}, change::PutFolder{d1}});
  FileRecord renamed = f1;
  renamed.name = "renamed";
  renamed.revision = 5;

  struct Case {
    const char* what;
    std::vector<change::ExpectRevision> expected;
    ContentApplyOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"file and folder as read", {{"o1", "w1", "f1", K::File, 4}, {"o1", "w1", "d1", K::Folder, 2}},
       ContentApplyOutcome::Applied},
      {"file moved on", {{"o1", "w1", "f1", K::File, 3}}, ContentApplyOutcome::Stale},
      {"folder moved on", {{"o1", "w1", "f1", K::File, 4}, {"o1", "w1", "d1", K::Folder, 1}},
       ContentApplyOutcome::Stale},
      {"file gone", {{"o1", "w1", "f9", K::File, 0}}, ContentApplyOutcome::Stale},
      {"a folder is not a file", {{"o1", "w1", "d1", K::File, 2}}, ContentApplyOutcome::Stale},
      {"another space", {{"o1", "w2", "f1", K::File, 4}}, ContentApplyOutcome::Stale},
      // Checked against what was stored before the set, not after its own put.
      {"the set's own put", {{"o1", "w1", "f1", K::File, 5}}, ContentApplyOutcome::Stale},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string event = "stale-" + std::to_string(++n);
    const std::string listed = "row-" + std::to_string(n);
    std::vector<ContentChange> changes{change::PutFile{renamed},
                                       change::PutListing{this->row("root", K::File, listed, listed)},
                                       change::DeleteFolder{"o1", "w1", "d1"}};
    // The expectations stand last: they hold the set back wherever they are.
    for (const auto& e : c.expected) changes.emplace_back(e);
    auto applied = this->content().apply_content_changes(changes, this->events({event.c_str()}));
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_EQ(*applied, c.outcome);
    if (c.outcome == ContentApplyOutcome::Applied) {
      EXPECT_TRUE(this->committed(event));
      EXPECT_EQ(this->stored_file("f1"), renamed);
      // Put back what the remaining cases expect.
      this->apply({change::PutFile{f1}, change::PutFolder{d1},
                   change::DeleteListing{this->row("root", K::File, listed, listed)}});
      continue;
    }
    EXPECT_FALSE(this->committed(event));
    EXPECT_EQ(this->stored_file("f1"), f1);
    auto folder = this->content().get_folder("o1", "w1", "d1");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, d1);
    EXPECT_EQ(this->children("root", std::nullopt, 10), "");
  }
}

REGISTER_TYPED_TEST_SUITE_P(ContentCases, FoldersListBeforeFilesThenByNameKeyAndId,
                            NameSearchMatchesWordPrefixesOnly, AppManifestsAreFilesNamedBeforeTheSuffix,
                            VersionsPageNewestFirst, SearchTextIsReplacedAndDeletedByVersionOrFile,
                            TrashPagesNewestFirstAndFallsDueByItsPurgeDay, PendingScansAndTheObjectsOfOneDay,
                            ANameIsHeldByOneEntryUntilItReleasesIt, AVersionNumberStaysWithItsFirstClaimant,
                            OfClaimsRacingForOneNameOrNumberExactlyOneWins,
                            APutKeepsTheStoredServedVersionWhichOnlyMovesForward,
                            ListingRowsGoOnlyByTheirWholeKey, DeletingAFileTakesEverythingThatNamesIt,
                            DeletingAVersionOrAFolderTouchesNothingElse,
                            ChangeSetsStoreRecordsAndCommitTheirEvents,
                            AnExpectedRevisionHoldsTheWholeSetBackUnlessItIsStored);

}  // namespace rux::store::testing
