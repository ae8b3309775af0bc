// The entry routes through the router (listing, name search, one file, rename and move,
// trash), over an in-memory state and one whose files live in a SQLite file. Files and
// folders are seeded straight into the content store, with their listing rows and name
// claims, so a test shows the tree it works on.
//
// Organisation o1: `own` its owner, `vw` a viewer of space w1 "Team", `pa` an editor of
// w2 "Partner", which reaches w1 through a write-only connection (a drop box).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>

#include "api/http/testing/space_routes_fixture.hpp"
#include "base/crypto.hpp"
#include "base/page_cursor.hpp"
#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/files/write_version.hpp"
#include "core/identity/principal.hpp"
#include "core/leases/lease.hpp"
#include "core/store/content_store.hpp"

namespace rux::http {
namespace {

using testing::BackEnd;

const std::string kSpace = "/v1/organisations/o1/spaces/w1";

class EntryRoutes : public testing::SpaceRoutesFixture {
 protected:
  EntryRoutes() {
    for (const char* id : {"own", "vw", "pa"}) add_user(id, std::string(id) == "own" ? UserRole::Owner : UserRole::Member);
    add_space("w1", "Team", {{"own", WorkspaceRole::Admin}, {"vw", WorkspaceRole::Viewer}});
    add_space("w2", "Partner", {{"pa", WorkspaceRole::Editor}});
    connect("w2", "w1", ConnectionPermission::Write);
  }

  void seed(std::vector<store::ContentChange> changes, const store::NameClaim& claim) {
    ASSERT_FALSE(*state_->stores.content->claim_name(claim));
    ASSERT_TRUE(state_->stores.content->apply_content_changes(changes, {}));
  }
  std::string folder(const std::string& name, const std::string& parent = "root") {
    FolderRecord f{.organisation_id = "o1", .workspace_id = "w1", .id = "d" + std::to_string(++next_id_),
                   .parent_id = parent, .name = name, .source = "rux", .connection_id = std::nullopt,
                   .status = FileStatus::Active, .trashed_at = std::nullopt, .trashed_by = std::nullopt,
                   .revision = 1, .created_by = "own", .created_at = kNow, .updated_at = kNow};
    seed({store::change::PutFolder{f}, store::change::PutListing{folder_listing_row(f)}},
         {"o1", "w1", parent, entry_name_key(name), f.id, EntryKind::Folder});
    return f.id;
  }
  std::string file(const std::string& name, const std::string& parent = "root", std::uint64_t size = 10,
                   std::string type = "application/pdf", std::uint64_t revision = 1) {
    FileRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = "f" + std::to_string(++next_id_);
    f.parent_id = parent;
    f.name = name;
    f.current_version_id = f.id + "-v1";
    f.size_bytes = size;
    f.content_type = std::move(type);
    f.revision = revision;
    f.created_by = f.updated_by = "own";
    f.created_at = f.updated_at = kNow;
    seed({store::change::PutFile{f}, store::change::PutListing{file_listing_row(f)}},
         {"o1", "w1", parent, entry_name_key(name), f.id, EntryKind::File});
    return f.id;
  }

  testing::Called get(const std::string& target, const char* who = "own") { return call(who, "GET", target); }
  // The names of the items of an answer, in order.
  static std::vector<std::string> names(const testing::Called& c) {
    std::vector<std::string> out;
    const boost::json::value answer = c.json();
    if (!answer.is_object() || !answer.as_object().contains("items")) return {"(" + c.body + ")"};
    for (const auto& item : answer.at("items").as_array()) out.emplace_back(item.at("name").as_string());
    return out;
  }
  int next_id_ = 0;
};

TEST_P(EntryRoutes, ListingPagesFoldersFirstByName) {
  const std::string zeta = folder("zeta");
  folder("beta");
  folder("Gamma");
  file("alpha", "root", 30);
  file("delta", "root", 20);

  const auto all = get(kSpace + "/entries");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(names(all), (std::vector<std::string>{"beta", "Gamma", "zeta", "alpha", "delta"}));
  EXPECT_FALSE(all.json().as_object().contains("parent"));
  EXPECT_FALSE(all.json().as_object().contains("next_cursor"));
  EXPECT_EQ(boost::json::serialize(all.json().at("path")), R"([{"id":"root","name":"Team"}])");
  // A folder row carries no file members.
  EXPECT_EQ(boost::json::serialize(all.json().at("items").at(2)),
            R"({"id":")" + zeta + R"(","kind":"folder","name":"zeta","parent_id":"root",)"
            R"("updated_at":"2027-01-15T08:00:00Z","updated_by":"own"})");

  // Pages of two: the cursor names the last row of the page by kind, name key and id.
  const auto first = get(kSpace + "/entries?limit=2");
  EXPECT_EQ(names(first), (std::vector<std::string>{"beta", "Gamma"}));
  const std::string cursor(first.json().at("next_cursor").as_string());
  auto inner = decode_cursor(cursor);
  ASSERT_TRUE(inner);
  const auto position = boost::json::parse(*inner);
  EXPECT_EQ(position.at("kind"), 0);
  EXPECT_EQ(position.at("name_key"), "gamma");
  EXPECT_EQ(*inner, R"({"kind":0,"name_key":"gamma","id":")" + std::string(position.at("id").as_string()) + R"("})");
  const auto second = get(kSpace + "/entries?limit=2&cursor=" + cursor);
  EXPECT_EQ(names(second), (std::vector<std::string>{"zeta", "alpha"}));
  const auto third = get(kSpace + "/entries?limit=2&cursor=" + std::string(second.json().at("next_cursor").as_string()));
  EXPECT_EQ(names(third), (std::vector<std::string>{"delta"}));
  EXPECT_FALSE(third.json().as_object().contains("next_cursor"));

  // Other orders sort in memory, folders still first, and page by offset.
  const auto by_size = get(kSpace + "/entries?sort=size&order=desc&limit=4");
  EXPECT_EQ(names(by_size), (std::vector<std::string>{"zeta", "beta", "Gamma", "alpha"}));  // folders by id
  const std::string offset(by_size.json().at("next_cursor").as_string());
  EXPECT_EQ(*decode_cursor(offset), "o:4");
  EXPECT_EQ(names(get(kSpace + "/entries?sort=size&order=desc&limit=4&cursor=" + offset)),
            (std::vector<std::string>{"delta"}));
  EXPECT_EQ(names(get(kSpace + "/entries?sort=name&order=desc")),
            (std::vector<std::string>{"zeta", "Gamma", "beta", "delta", "alpha"}));

  // Listing a folder: its view is the parent, its path ends with it.
  const std::string inner_file = file("inside.txt", zeta);
  const auto in_zeta = get(kSpace + "/entries?parent_id=" + zeta);
  EXPECT_EQ(names(in_zeta), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(in_zeta.json().at("parent").at("id").as_string(), zeta);
  EXPECT_EQ(in_zeta.json().at("path").as_array().size(), 2u);
}

TEST_P(EntryRoutes, ListingRefusals) {
  folder("a");
  const std::string name_cursor = encode_cursor(R"({"kind":0,"name_key":"a","id":"x"})");
  const std::string offset_cursor = encode_cursor("o:1");
  const std::pair<std::string, std::string> cases[] = {
      {"?limit=0", "422 validation_failed: limit must be between 1 and 200"},
      {"?limit=201", "422 validation_failed: limit must be between 1 and 200"},
      {"?cursor=A", "422 validation_failed: invalid cursor"},
      {"?cursor=" + offset_cursor, "422 validation_failed: invalid cursor"},  // an offset in name order
      {"?sort=size&cursor=" + name_cursor, "422 validation_failed: invalid cursor"},
      {"?sort=size&cursor=" + encode_cursor("o:-1"), "422 validation_failed: invalid cursor"},
      {"?parent_id=nope", "404 not_found: folder not found"},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(error_of(get(kSpace + "/entries" + query)), want) << query;
  for (const char* query : {"?limit=-1", "?sort=SIZE", "?order=up", "?limit=1&limit=2"})
    EXPECT_EQ(get(kSpace + "/entries" + query).status, 400) << query;
  EXPECT_EQ(get(kSpace + "/entries?limit=200").status, 200);
  EXPECT_EQ(get(kSpace + "/entries?sort=size&cursor=" + encode_cursor("o:+1")).status, 200);
}

TEST_P(EntryRoutes, OnlyNameOrderServesAFolderOfMoreThan5000Entries) {
  std::vector<store::ContentChange> rows;
  for (int i = 0; i < 5001; ++i) {
    FolderRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = "x" + std::to_string(10000 + i);
    f.parent_id = "root";
    f.name = f.id;
    rows.push_back(store::change::PutListing{folder_listing_row(f)});
  }
  ASSERT_TRUE(state_->stores.content->apply_content_changes(rows, {}));
  for (const char* query : {"?sort=size", "?sort=name&order=desc", "?sort=updated_at"})
    EXPECT_EQ(error_of(get(kSpace + "/entries" + query)),
              "422 sort_unavailable: folders with more than 5000 entries can only be sorted by name")
        << query;
  EXPECT_EQ(get(kSpace + "/entries?limit=200").json().at("items").as_array().size(), 200u);
}

TEST_P(EntryRoutes, SearchFindsWordPrefixesWithinReach) {
  file("Quarterly report.pdf");
  file("q1 plan.docx");
  file("Budget-Q1.xlsx");
  file("AQ1.txt");
  const std::string old = folder("Old");
  file("buried report.pdf", old);

  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"rep", {"buried report.pdf", "Quarterly report.pdf"}},
      {"pdf", {"buried report.pdf", "Quarterly report.pdf"}},
      {"port", {}},
      {"Q1", {"Budget-Q1.xlsx", "q1 plan.docx"}},
      {"quarterly%20report", {}},
      {"%20REPORT%20", {"buried report.pdf", "Quarterly report.pdf"}},
  };
  for (const auto& [q, want] : cases) {
    const auto found = get(kSpace + "/entries/search?q=" + q);
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(names(found), want) << q;
  }
  // Each item says where it lies, down to its parent.
  const auto buried = get(kSpace + "/entries/search?q=buried").json().at("items").at(0);
  EXPECT_EQ(boost::json::serialize(buried.at("path")),
            R"([{"id":"root","name":"Team"},{"id":")" + old + R"(","name":"Old"}])");

  // Under a trashed folder a file is never found, though its row stays.
  ASSERT_EQ(call("own", "DELETE", kSpace + "/folders/" + old).status, 200);
  EXPECT_EQ(names(get(kSpace + "/entries/search?q=report")), std::vector<std::string>{"Quarterly report.pdf"});
  // The page ends at the store's last row, shown or not.
  const auto one = get(kSpace + "/entries/search?q=report&limit=1");
  EXPECT_TRUE(names(one).empty());
  const std::string cursor(one.json().at("next_cursor").as_string());
  EXPECT_EQ(names(get(kSpace + "/entries/search?q=report&limit=1&cursor=" + cursor)),
            std::vector<std::string>{"Quarterly report.pdf"});

  const auto too_long = get(kSpace + "/entries/search?q=" + std::string(101, 'a'));
  EXPECT_EQ(error_of(too_long), "422 validation_failed: q must have 1-100 characters");
  EXPECT_EQ(too_long.json().at("error").at("reason"), "too_long");
  EXPECT_EQ(too_long.json().at("error").at("details").at("max"), 100);
  EXPECT_EQ(get(kSpace + "/entries/search?q=%20%20").json().at("error").at("reason"), "required");
  const auto bad_limit = get(kSpace + "/entries/search?q=a&limit=101");
  EXPECT_EQ(error_of(bad_limit), "422 validation_failed: limit must be between 1 and 100");
  EXPECT_FALSE(bad_limit.json().at("error").as_object().contains("field"));
  EXPECT_EQ(error_of(get(kSpace + "/entries/search?q=a&cursor=" + encode_cursor("{}"))),
            "422 validation_failed: invalid cursor");
  EXPECT_EQ(get(kSpace + "/entries/search").status, 400);
  EXPECT_EQ(get(kSpace + "/entries/search?q=rep", "vw").status, 200);
}

TEST_P(EntryRoutes, ADropBoxCallerFindsAndListsOnlyWhatTheirSpaceWrote) {
  if (GetParam() == BackEnd::Sqlite) GTEST_SKIP() << "drop-box notes are kept by the in-memory content store";
  file("Quarterly report.pdf");
  const auto inbox = call("pa", "POST", kSpace + "/folders", R"({"name":"Inbox report"})", {{"rux-via-space", "w2"}});
  ASSERT_EQ(inbox.status, 201) << inbox.body;
  const std::vector<std::pair<std::string, std::string>> via = {{"rux-via-space", "w2"}};
  EXPECT_EQ(names(call("pa", "GET", kSpace + "/entries/search?q=report", std::nullopt, via)),
            std::vector<std::string>{"Inbox report"});
  EXPECT_EQ(names(call("pa", "GET", kSpace + "/entries", std::nullopt, via)), std::vector<std::string>{"Inbox report"});

  // Changes: only of what their space created, and never the trash of a folder.
  const std::string inbox_id(inbox.json().at("id").as_string());
  const std::string others = file("others.pdf");
  EXPECT_EQ(error_of(call("pa", "PATCH", kSpace + "/files/" + others, R"({"name":"mine.pdf"})", via)),
            "403 drop_box_forbidden: your space can only change what it created in this space");
  EXPECT_EQ(error_of(call("pa", "DELETE", kSpace + "/files/" + others, std::nullopt, via)),
            "403 drop_box_forbidden: your space can only change what it created in this space");
  EXPECT_EQ(error_of(call("pa", "DELETE", kSpace + "/folders/" + inbox_id, std::nullopt, via)),
            "403 drop_box_forbidden: your space can only change what it created in this space");
  const auto renamed = call("pa", "PATCH", kSpace + "/folders/" + inbox_id, R"({"name":"Inbox"})", via);
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(event_types(), (std::vector<std::string>{"folder.created", "workspace_connection.file_written",
                                                     "folder.renamed", "workspace_connection.file_written"}));
}

TEST_P(EntryRoutes, GetFileWithItsTagAndImageSize) {
  const std::string pdf = file("a.pdf", "root", 10, "application/pdf", 7);
  const auto got = get(kSpace + "/files/" + pdf);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.all("etag"), std::vector<std::string>{"\"r7\""});
  EXPECT_EQ(got.json().at("space_id"), "w1");

  const std::string png = file("p.png", "root", 10, "image/png");
  FileVersionRecord v;
  v.organisation_id = "o1";
  v.file_id = png;
  v.id = png + "-v1";
  v.dimensions = ImageDimensions{640, 480};
  ASSERT_TRUE(state_->stores.content->apply_content_changes(std::vector<store::ContentChange>{store::change::PutFileVersion{v}}, {}));
  EXPECT_FALSE(get(kSpace + "/files/" + png).json().as_object().contains("dimensions"));  // still scanning
  auto stored = *state_->stores.content->get_file("o1", "w1", png);
  stored->scan_status = ScanStatus::Clean;
  ASSERT_TRUE(state_->stores.content->apply_content_changes(std::vector<store::ContentChange>{store::change::PutFile{*stored}}, {}));
  EXPECT_EQ(boost::json::serialize(get(kSpace + "/files/" + png).json().at("dimensions")),
            R"({"height":480,"width":640})");

  const std::string old = folder("Old");
  const std::string inside = file("x.pdf", old);
  ASSERT_EQ(call("own", "DELETE", kSpace + "/folders/" + old).status, 200);
  EXPECT_EQ(error_of(get(kSpace + "/files/" + inside)), "404 not_found: file not found");
  EXPECT_EQ(error_of(get(kSpace + "/files/nope")), "404 not_found: file not found");
}

TEST_P(EntryRoutes, RenameAndMoveAFile) {
  const std::string report = file("Report.pdf", "root", 10, "application/pdf", 3);
  const std::string archive = folder("Archive");
  const std::string holder = file("report.pdf", archive);
  const auto patch = [&](const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return call("own", "PATCH", kSpace + "/files/" + report, body, std::move(headers));
  };

  const auto same = patch("{}");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.all("etag"), std::vector<std::string>{"\"r3\""});
  EXPECT_EQ(patch(R"({"name":"Report.pdf","parent_id":"root"})").all("etag"), std::vector<std::string>{"\"r3\""});
  EXPECT_TRUE(event_types().empty());

  const auto stale = patch(R"({"name":"x.pdf"})", {{"if-match", "\"r2\""}});
  EXPECT_EQ(error_of(stale), "412 precondition_failed: it was changed since you loaded it");
  const auto current = stale.json().at("error").at("details").at("current").as_object();
  EXPECT_EQ(current.at("workspace_id"), "w1");
  EXPECT_FALSE(current.contains("space_id"));
  EXPECT_TRUE(stale.all("etag").empty());

  // Only the letter case: the same claim, a rename all the same.
  const auto cased = patch(R"({"name":"report.pdf"})", {{"if-match", "W/\"r3\""}});
  ASSERT_EQ(cased.status, 200) << cased.body;
  EXPECT_EQ(cased.all("etag"), std::vector<std::string>{"\"r4\""});
  EXPECT_EQ(event_types(), std::vector<std::string>{"file.renamed"});

  EXPECT_EQ(error_of(patch(R"({"parent_id":")" + archive + R"("})")),
            "409 name_taken: an entry with this name already exists here");
  EXPECT_EQ(error_of(patch(R"({"parent_id":"nope"})")), "404 not_found: folder not found");
  EXPECT_EQ(error_of(patch(R"({"name":".."})")), "422 invalid_name: a name can't be . or ..");
  const auto unknown = patch(R"({"on_conflict":"rename"})");
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(unknown.json().at("error").at("code"), "invalid_body");
  EXPECT_EQ(error_of(call("vw", "PATCH", kSpace + "/files/" + report, "{}")),
            "403 forbidden: your role in this space doesn't allow this");

  // Rename and move at once: both events, the old name free, the new one held.
  const auto moved = patch(R"({"name":"Q3.pdf","parent_id":")" + archive + R"("})");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("parent_id").as_string(), archive);
  EXPECT_EQ(moved.json().at("path").as_array().size(), 2u);
  EXPECT_EQ(event_types(), (std::vector<std::string>{"file.renamed", "file.renamed", "file.moved"}));
  EXPECT_EQ(names(get(kSpace + "/entries?parent_id=" + archive)), (std::vector<std::string>{"Q3.pdf", "report.pdf"}));
  EXPECT_EQ(names(get(kSpace + "/entries")), std::vector<std::string>{"Archive"});
  EXPECT_FALSE(*state_->stores.content->claim_name({"o1", "w1", "root", "report.pdf", "new", EntryKind::File}));
  EXPECT_EQ(*state_->stores.content->claim_name({"o1", "w1", archive, "q3.pdf", "new", EntryKind::File}),
            (store::NameHolder{report, EntryKind::File}));
  (void)holder;
}

TEST_P(EntryRoutes, MoveAFolderKeepsTheTreeAcyclicAndShallow) {
  const std::string top = folder("Top");
  const std::string child = folder("Child", top);
  const std::string grandchild = folder("Grandchild", child);
  const auto move = [&](const std::string& id, const std::string& parent) {
    return call("own", "PATCH", kSpace + "/folders/" + id, R"({"parent_id":")" + parent + R"("})");
  };
  for (const std::string& into : {top, child, grandchild})
    EXPECT_EQ(error_of(move(top, into)),
              "409 move_into_descendant: a folder can't move into itself or one of its subfolders");

  // A chain of 29 folders; `top` has 2 levels below it, a third is added.
  folder("Leaf", grandchild);
  file("file.txt", grandchild);  // files are no level
  std::vector<std::string> chain;
  std::string parent = "root";
  for (int i = 0; i < 29; ++i) chain.push_back(parent = folder("c" + std::to_string(i), parent));
  EXPECT_EQ(error_of(move(top, chain[28])), "422 too_deep: folders nest at most 32 levels deep");
  const auto fits = move(top, chain[27]);  // 28 + 1 + 3 = 32
  ASSERT_EQ(fits.status, 200) << fits.body;
  EXPECT_EQ(fits.json().at("path").as_array().size(), 30u);  // the root, 28 folders, `top`
  EXPECT_EQ(fits.all("etag"), std::vector<std::string>{"\"r2\""});
  EXPECT_EQ(event_types(), std::vector<std::string>{"folder.moved"});

  // A rename of the letter case in place.
  const auto renamed = call("own", "PATCH", kSpace + "/folders/" + child, R"({"name":"child"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json().at("name"), "child");
  EXPECT_EQ(error_of(call("own", "PATCH", kSpace + "/folders/root", "{}")), "404 not_found: folder not found");
}

TEST_P(EntryRoutes, FolderMovesWaitForTheSpacesTreeLease) {
  const std::string a = folder("A");
  const std::string b = folder("B");
  // Another move of this space holds the lease: the move gives up after its attempts,
  // having written nothing; a rename in place changes no shape and goes ahead.
  auto held = leases::Lease::try_acquire(state_->stores.leases, "folder-tree:o1:w1", std::chrono::seconds(30),
                                         *state_->random);
  ASSERT_TRUE(held && *held);
  const auto busy = call("own", "PATCH", kSpace + "/folders/" + a, R"({"parent_id":")" + b + R"("})");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.json().at("error").at("code"), "unavailable");
  EXPECT_EQ(names(get(kSpace + "/entries")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(call("own", "PATCH", kSpace + "/folders/" + a, R"({"name":"A2"})").status, 200);
  ASSERT_TRUE(std::move(**held).release());
  const auto moved = call("own", "PATCH", kSpace + "/folders/" + a, R"({"parent_id":")" + b + R"("})");
  EXPECT_EQ(moved.status, 200) << moved.body;
}

TEST_P(EntryRoutes, TrashAFolderOrAFile) {
  const std::string reports = folder("Reports");
  const auto trashed = call("own", "DELETE", kSpace + "/folders/" + reports);
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  const auto item = trashed.json();
  EXPECT_EQ(item.at("trashed_at"), "2027-01-15T08:00:00Z");
  EXPECT_EQ(item.at("purge_after"), "2027-02-14T08:00:00Z");
  EXPECT_EQ(item.at("kind"), "folder");
  EXPECT_EQ(boost::json::serialize(item.at("original_path")), R"([{"id":"root","name":"Team"}])");
  auto trash = state_->stores.content->list_trash("o1", "w1", std::nullopt, 10);
  ASSERT_TRUE(trash);
  ASSERT_EQ(trash->size(), 1u);
  EXPECT_EQ(trash->front().id, reports);
  EXPECT_EQ(event_types(), std::vector<std::string>{"folder.trashed"});
  // The name is free at once.
  EXPECT_EQ(call("own", "POST", kSpace + "/folders", R"({"name":"Reports"})").status, 201);
  EXPECT_EQ(error_of(call("own", "DELETE", kSpace + "/folders/" + reports)), "404 not_found: folder not found");
  EXPECT_EQ(error_of(call("own", "DELETE", kSpace + "/folders/root")), "404 not_found: folder not found");

  const std::string memo = file("memo.txt", "root", 10, "text/plain", 3);
  const auto stale = call("own", "DELETE", kSpace + "/files/" + memo, std::nullopt, {{"if-match", "\"r2\""}});
  EXPECT_EQ(error_of(stale), "412 precondition_failed: it was changed since you loaded it");
  EXPECT_EQ(stale.json().at("error").at("details").at("current").at("revision"), 3);
  EXPECT_EQ(get(kSpace + "/files/" + memo).status, 200);  // nothing written
  EXPECT_EQ(error_of(call("vw", "DELETE", kSpace + "/files/" + memo)),
            "403 forbidden: your role in this space doesn't allow this");
  const auto gone = call("own", "DELETE", kSpace + "/files/" + memo, std::nullopt, {{"if-match", "*"}});
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(get(kSpace + "/files/" + memo).status, 404);
  EXPECT_FALSE(*state_->stores.content->claim_name({"o1", "w1", "root", "memo.txt", "new", EntryKind::File}));
  EXPECT_EQ(event_types(), (std::vector<std::string>{"folder.trashed", "folder.created", "file.trashed"}));
}

// A body that changes the file through the routes while it is being read, as a rename
// or a trash from another client lands during a slow upload.
class ChangingBody final : public blob::BlobBody {
 public:
  ChangingBody(std::function<void()> change, std::string bytes) : change_(std::move(change)), bytes_(std::move(bytes)) {}
  std::optional<blob::BodyChunk> next() override {
    if (sent_) return std::nullopt;
    sent_ = true;
    change_();
    return blob::BodyChunk(blob::SharedBytes(bytes_));
  }

 private:
  std::function<void()> change_;
  std::string bytes_;
  bool sent_ = false;
};

TEST_P(EntryRoutes, ANewVersionKeepsWhatChangedWhileItsBodyArrived) {
  state_->blobs = std::make_shared<blob::MemoryBlobStore>();
  auto own = load_user_principal(*state_, std::nullopt, "o1", "own");
  ASSERT_TRUE(own);
  const auto write = [&](const std::string& id, std::function<void()> change) {
    return files_write_content(*state_, *own, "o1", "w1", id, "\"" + id + "-v1\"", std::string("text/plain"), 5,
                               std::make_unique<ChangingBody>(std::move(change), "hello"));
  };

  // Renamed meanwhile: the new version keeps the new name, with one listing row and the
  // old name free.
  const std::string memo = file("memo.txt", "root", 10, "text/plain");
  auto saved = write(memo, [&] {
    EXPECT_EQ(call("own", "PATCH", kSpace + "/files/" + memo, R"({"name":"notes.txt"})").status, 200);
  });
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->name, "notes.txt");
  EXPECT_EQ(saved->current_version, 2);
  const auto got = get(kSpace + "/files/" + memo);
  EXPECT_EQ(got.json().at("name"), "notes.txt");
  EXPECT_EQ(got.json().at("revision"), 3);
  EXPECT_EQ(names(get(kSpace + "/entries")), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(*state_->stores.content->claim_name({"o1", "w1", "root", "memo.txt", "new", EntryKind::File}));

  // Trashed meanwhile: the save finds no file and the trash stands.
  const std::string old = file("old.txt", "root", 10, "text/plain");
  auto lost = write(old, [&] { EXPECT_EQ(call("own", "DELETE", kSpace + "/files/" + old).status, 200); });
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().status, 404);
  EXPECT_EQ(get(kSpace + "/files/" + old).status, 404);
  EXPECT_EQ(names(get(kSpace + "/entries")), std::vector<std::string>{"notes.txt"});
  auto trash = state_->stores.content->list_trash("o1", "w1", std::nullopt, 10);
  ASSERT_TRUE(trash);
  ASSERT_EQ(trash->size(), 1u);
  EXPECT_EQ(trash->front().id, old);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, EntryRoutes, ::testing::Values(BackEnd::Memory, BackEnd::Sqlite));

}  // namespace
}  // namespace rux::http
