// The upload route through the router, over an in-memory state and one whose files live
// in a SQLite file, with blobs in memory. Organisation o1: `own` its owner, `vw` a
// viewer of space w1 "Team".
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/http/testing/space_routes_fixture.hpp"
#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/files/local_events.hpp"
#include "core/domain/files/scan.hpp"
#include "core/domain/files/testing/image_samples.hpp"
#include "core/events/build_event.hpp"
#include "core/store/content_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/vault/sealer.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::http {
namespace {

using testing::BackEnd;

constexpr std::string_view kFiles = "/v1/organisations/o1/spaces/w1/files";

class UploadRoute : public testing::SpaceRoutesFixture {
 protected:
  UploadRoute() {
    state_->blobs = blobs_;
    state_->sealer = std::make_shared<const vault::Sealer>(*vault::Sealer::from_bytes(std::string(32, 'k'), state_->random));
    add_user("own", UserRole::Owner);
    add_user("vw", UserRole::Member);
    add_space("w1", "Team", {{"own", WorkspaceRole::Admin}, {"vw", WorkspaceRole::Viewer}});
  }

  // `length` is the Content-Length header as sent; none sends no header.
  testing::Called upload(std::string_view query, std::string body, std::optional<std::string> length,
                         const char* who = "own") {
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/octet-stream"}};
    if (length) headers.emplace_back("content-length", *length);
    return call(who, "POST", std::string(kFiles) + "?" + std::string(query), std::move(body), std::move(headers));
  }
  testing::Called upload(std::string_view query, const std::string& body) {
    return upload(query, body, std::to_string(body.size()));
  }
  // Hands every event of the outbox to the desktop's event handler, as the relay does.
  void relay_events() {
    auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard("o1"), kNow.plus_seconds(60),
                                                               std::nullopt, 100);
    ASSERT_TRUE(page);
    LocalEventHandler handler(state_);
    for (const auto& e : page->items) ASSERT_TRUE(handler.consume(e)) << e.subject;
  }
  FileVersionRecord version_of(const std::string& file_id, std::int32_t number = 1) {
    auto v = state_->stores.content->get_file_version("o1", file_id, number);
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : FileVersionRecord{};
  }
  FileRecord file_of(const std::string& file_id) {
    auto f = state_->stores.content->get_file("o1", "w1", file_id);
    EXPECT_TRUE(f && *f);
    return f && *f ? **f : FileRecord{};
  }
  static std::string field(const testing::Called& c, const char* key) {
    return std::string(c.json().at(key).as_string());
  }

  std::shared_ptr<blob::MemoryBlobStore> blobs_ = std::make_shared<blob::MemoryBlobStore>();
};

TEST_P(UploadRoute, EmptyNotesBecomeAScanningFile) {
  const auto created = upload("name=notes.md", "");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(field(created, "name"), "notes.md");
  EXPECT_EQ(field(created, "content_type"), "text/markdown");
  EXPECT_EQ(field(created, "scan_status"), "scanning");
  const std::string id = field(created, "id");

  auto file = state_->stores.content->get_file("o1", "w1", id);
  ASSERT_TRUE(file && *file);
  auto version = state_->stores.content->get_file_version("o1", id, 1);
  ASSERT_TRUE(version && *version);
  EXPECT_EQ((*version)->id, (*file)->current_version_id);
  EXPECT_EQ((*version)->scan_status, ScanStatus::Scanning);
  EXPECT_EQ((*version)->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ((*version)->object_key, "orgs/o1/files/" + id + "/" + (*version)->id);
  EXPECT_TRUE(blobs_->get((*version)->object_key, std::nullopt));
  auto scans = state_->stores.content->list_pending_scans();
  ASSERT_TRUE(scans);
  ASSERT_EQ(scans->size(), 1u);
  EXPECT_EQ(scans->front().version_id, (*version)->id);
  // The object belongs to the version now: no pending record is left to clean up.
  auto pending = state_->stores.content->list_pending_objects_for_day(CivilDate{2027, 1, 15});
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());

  auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard("o1"), kNow.plus_seconds(60),
                                                             std::nullopt, 100);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].subject, "rux.events.v1.file.created");
}

TEST_P(UploadRoute, Refusals) {
  struct Case {
    std::string query;
    std::optional<std::string> length;
    const char* who;
    std::string want;
  };
  const Case cases[] = {
      {"name=a.txt", std::nullopt, "own", "411 length_required: uploads need a Content-Length"},
      {"name=a.txt", "-5", "own", "411 length_required: uploads need a Content-Length"},
      {"name=a.txt", "+", "own", "411 length_required: uploads need a Content-Length"},
      {"name=a.txt", "104857601", "own", "413 file_too_large: files can have at most 104857600 bytes"},
      {"name=a.txt", "3", "vw", "403 forbidden: your role in this space doesn't allow this"},
      {"name=..", "3", "own", "422 invalid_name: a name can't be . or .."},
      {"name=a.txt&parent_id=nope", "3", "own", "404 not_found: folder not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(upload(c.query, "abc", c.length, c.who)), c.want) << c.query;
  }
  for (std::string_view query : {"", "name=a&name=b", "name=a&on_conflict=overwrite"}) {
    EXPECT_EQ(upload(query, "abc").status, 400) << query;
    EXPECT_EQ(upload(query, "abc").json().at("error").at("code"), "invalid_query") << query;
  }
  EXPECT_EQ(upload("name=a+b&color=red", "abc").json().at("name"), "a b");
  EXPECT_EQ(upload("name=plus.txt", "abc", "+3").status, 201);
}

TEST_P(UploadRoute, NameConflictsAndTheClaimGivenBack) {
  const auto first = upload("name=report.pdf", "%PDF-1.4");
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(field(first, "content_type"), "application/pdf");

  const auto taken = upload("name=Report.pdf", "x");
  EXPECT_EQ(error_of(taken), "409 name_taken: an entry with this name already exists here");
  EXPECT_EQ(taken.json().at("error").at("details").at("existing_id"), first.json().at("id"));

  EXPECT_EQ(field(upload("name=report.pdf&on_conflict=rename", "x"), "name"), "report (2).pdf");
  // A new version of the file of that name: the same id, the next version current.
  const auto again = upload("name=report.pdf&on_conflict=new_version", "%PDF-1.5 again");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json().at("id"), first.json().at("id"));
  const FileRecord file = file_of(field(first, "id"));
  EXPECT_EQ(file.current_version, 2);
  EXPECT_EQ(file.size_bytes, 14u);
  EXPECT_EQ(version_of(file.id, 2).id, file.current_version_id);
  EXPECT_EQ(field(upload("name=report.pdf&on_conflict=rename", "x"), "name"), "report (3).pdf");

  // A body shorter than announced stores nothing and leaves the name free.
  EXPECT_EQ(error_of(upload("name=short.txt", "abc", "5")).substr(0, 21), "400 upload_incomplete");
  auto pending = state_->stores.content->list_pending_objects_for_day(CivilDate{2027, 1, 15});
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
  EXPECT_EQ(upload("name=short.txt", "abc").status, 201);
}

TEST_P(UploadRoute, TheDesktopHandlerRecordsNewVersionsClean) {
  const std::string id = field(upload("name=notes.md", "# hi"), "id");
  clock_->advance_nanos(3'000'000'000);
  relay_events();

  const FileVersionRecord v = version_of(id);
  EXPECT_EQ(v.scan_status, ScanStatus::Clean);
  EXPECT_EQ(v.engine_version, "local (not scanned)");
  EXPECT_EQ(v.scanned_at, kNow.plus_seconds(3));
  const FileRecord f = file_of(id);
  EXPECT_EQ(f.scan_status, ScanStatus::Clean);
  EXPECT_EQ(f.served_version, 1);
  EXPECT_EQ(f.served_version_id, v.id);
  EXPECT_EQ(f.revision, 2u);
  auto scans = state_->stores.content->list_pending_scans();
  ASSERT_TRUE(scans);
  EXPECT_TRUE(scans->empty());
  auto rows = state_->stores.content->list_children("o1", "w1", "root", std::nullopt, 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().scan_status, ScanStatus::Clean);
  EXPECT_EQ(rows->front().has_served_version, true);

  // Handled again (and its own file.version_scanned event too): nothing moves.
  clock_->advance_nanos(3'000'000'000);
  relay_events();
  EXPECT_EQ(version_of(id), v);
  EXPECT_EQ(file_of(id), f);
}

TEST_P(UploadRoute, FailedAndInfectedVerdictsServeNothing) {
  const std::string failed_id = field(upload("name=a.txt", "abc"), "id");
  const std::string infected_id = field(upload("name=b.txt", "evil"), "id");
  const std::string old_key = version_of(infected_id).object_key;
  ASSERT_TRUE(apply_scan_verdict(*state_, "o1", "w1", failed_id, 1,
                                 ScanVerdict{ScanVerdict::Kind::Failed, "engine 2", "timed out"}));
  ASSERT_TRUE(apply_scan_verdict(*state_, "o1", "w1", infected_id, 1,
                                 ScanVerdict{ScanVerdict::Kind::Infected, "engine 2", "Eicar-Test"}));

  const FileVersionRecord failed = version_of(failed_id);
  EXPECT_EQ(failed.scan_status, ScanStatus::Failed);
  EXPECT_EQ(failed.scan_detail, "timed out");
  EXPECT_TRUE(blobs_->get(failed.object_key, std::nullopt)) << "a failed scan leaves the content";
  EXPECT_EQ(file_of(failed_id).served_version, std::nullopt);

  const FileVersionRecord infected = version_of(infected_id);
  EXPECT_EQ(infected.scan_status, ScanStatus::Infected);
  EXPECT_EQ(infected.object_key, "quarantine/orgs/o1/" + infected_id + "/" + infected.id);
  EXPECT_TRUE(blobs_->get(infected.object_key, std::nullopt));
  EXPECT_FALSE(blobs_->get(old_key, std::nullopt));
  EXPECT_EQ(file_of(infected_id).served_version, std::nullopt);
  EXPECT_EQ(file_of(infected_id).scan_status, ScanStatus::Infected);

  // The desktop handler finds neither `scanning` any more.
  relay_events();
  EXPECT_EQ(version_of(failed_id), failed);
  EXPECT_EQ(version_of(infected_id), infected);
}

// The sealed e-mails the outbox holds, opened: their job payloads as JSON.
std::vector<boost::json::object> queued_emails(AppState& state) {
  auto page = state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                          testing::SpaceRoutesFixture::kNow.plus_seconds(60),
                                                          std::nullopt, 1000);
  std::vector<boost::json::object> out;
  for (const OutboxEvent& e : page.value().items) {
    if (!e.email) continue;
    auto opened = vault::open_sealed(*state.sealer, e.email->sealed, e.email->id);
    EXPECT_TRUE(opened);
    if (opened) out.push_back(boost::json::parse(*opened).as_object());
  }
  return out;
}

TEST_P(UploadRoute, CleanImagesRecordTheirSizeAndInfectedOnesMailTheirUploader) {
  auto upload_typed = [&](const char* name, const char* type, const std::string& body) {
    return testing::call_route(testing::borrowed(*state_), "POST", std::string(kFiles) + "?name=" + name, body,
                               {{"authorization", "Bearer " + tokens_.at("own")},
                                {"content-type", type},
                                {"content-length", std::to_string(body.size())}});
  };
  const std::string png_id = field(upload_typed("pic.png", "image/png", rux::testing::png_sample(64, 48)), "id");
  const std::string broken_id = field(upload_typed("broken.png", "image/png", "\x89PNG\r\n\x1a\nxx"), "id");
  const std::string pdf_id = field(upload_typed("doc.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n"), "id");
  relay_events();
  EXPECT_EQ(version_of(png_id).dimensions, (ImageDimensions{64, 48}));
  EXPECT_EQ(version_of(png_id).scan_status, ScanStatus::Clean);
  EXPECT_EQ(version_of(broken_id).dimensions, std::nullopt);
  EXPECT_EQ(version_of(pdf_id).dimensions, std::nullopt);
  EXPECT_TRUE(queued_emails(*state_).empty());

  // The owner reads German; the verdict mails them once, in their language.
  const UserRecord owner = *state_->stores.users->get_user("o1", "own").value();
  UserRecord german = owner;
  german.locale = "de";
  ASSERT_TRUE(state_->stores.users->update_user(owner, german, {}));
  const std::string infected_id = field(upload("name=evil.txt", "evil"), "id");
  const ScanVerdict infected{ScanVerdict::Kind::Infected, "engine 2", "Eicar-Test"};
  ASSERT_TRUE(apply_scan_verdict(*state_, "o1", "w1", infected_id, 1, infected));
  ASSERT_TRUE(apply_scan_verdict(*state_, "o1", "w1", infected_id, 1, infected));  // a repeat changes nothing
  const auto emails = queued_emails(*state_);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0].at("template"), "file-quarantined");
  EXPECT_EQ(emails[0].at("locale"), "de");
  EXPECT_EQ(emails[0].at("to"), "own@x.io");
  const auto& vars = emails[0].at("vars").as_object();
  EXPECT_EQ(vars.at("file_name"), "evil.txt");
  EXPECT_EQ(vars.at("workspace_name"), "Team");
  EXPECT_EQ(vars.at("signature"), "Eicar-Test");
  EXPECT_TRUE(std::string(vars.at("workspace_url").as_string()).ends_with("/organisations/o1/spaces/w1"));
  EXPECT_TRUE(emails[0].at("dates").as_object().contains("uploaded_at"));
  EXPECT_TRUE(version_of(infected_id).object_key.starts_with("quarantine/orgs/o1/"));
}

TEST_P(UploadRoute, SavesNeedTheVersionTheyStartedFrom) {
  const auto created = upload("name=notes.md", "one");
  const std::string id = field(created, "id");
  const std::string first_version = field(created, "current_version_id");
  relay_events();
  auto save = [&](std::optional<std::string> if_match, std::string body, const char* who = "own",
                  std::optional<std::string> length = std::nullopt) {
    std::vector<std::pair<std::string, std::string>> headers = {{"authorization", "Bearer " + tokens_.at(who)},
                                                                {"content-type", "text/markdown"},
                                                                {"content-length", length.value_or(std::to_string(body.size()))}};
    if (if_match) headers.emplace_back("if-match", *if_match);
    return testing::call_route(testing::borrowed(*state_), "PUT", std::string(kFiles) + "/" + id + "/content",
                               std::move(body), std::move(headers));
  };

  EXPECT_EQ(error_of(save(std::nullopt, "two")),
            "428 precondition_required: send If-Match with the version id this content is based on");
  // Values that name no version are no precondition: "*" would save over whatever is current.
  for (const char* none : {"\"caf\xc3\xa9\"", "*", "\"*\"", "W/\"\"", "  \"\"\"  "}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(error_of(save(std::string(none), "two")).substr(0, 27), "428 precondition_required: ");
  }
  EXPECT_EQ(error_of(save("\"" + first_version + "\"", "two", "vw")),
            "403 forbidden: your role in this space doesn't allow this");

  // A weak tag with doubled quotes and blanks around still names the version.
  const auto saved = save(" W/\"\"" + first_version + "\"\"\t", "two");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("current_version"), 2);
  EXPECT_EQ(field(saved, "scan_status"), "scanning");
  EXPECT_EQ(file_of(id).served_version, 1) << "downloads keep the clean version until the new one is scanned";

  const auto stale = save("\"" + first_version + "\"", "three");
  EXPECT_EQ(error_of(stale), "412 version_conflict: the file has a newer version than the one this edit started from");
  EXPECT_EQ(stale.json().at("error").at("details").at("current_version_id"), saved.json().at("current_version_id"));
  EXPECT_EQ(file_of(id).current_version, 2);

  relay_events();
  EXPECT_EQ(file_of(id).served_version, 2);
  EXPECT_EQ(version_of(id, 2).engine_version, "local (not scanned)");
}

std::string read_all(blob::BlobBody& body) {
  std::string out;
  while (auto chunk = body.next()) {
    if (!*chunk) return "error: " + chunk->error();
    out.append((*chunk)->view());
  }
  return out;
}

TEST_P(UploadRoute, ReadsOfCleanVersionsWholeOrByRange) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  const std::string id = field(upload("name=data.txt", content), "id");

  // Until the scan step ran, nothing is served, by default or by number.
  auto waiting = files_read_version_range(*state_, "o1", file_of(id), std::nullopt, std::nullopt);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().text(), "file_scanning: this file is being scanned for malware; try again in a few seconds");
  EXPECT_EQ(files_read_version_range(*state_, "o1", file_of(id), 1, std::nullopt).error().code, "file_scanning");
  relay_events();

  struct Case {
    std::optional<AskedRange> range;
    std::string want;  // the bytes, or the error
  };
  const Case cases[] = {
      {std::nullopt, content},
      {AskedRange{0, 99}, content.substr(0, 100)},
      {AskedRange{500, std::nullopt}, content.substr(500)},
      {AskedRange{900, 5000}, content.substr(900)},
      {AskedRange{1000, std::nullopt}, "416 the file has 1000 bytes"},
      {AskedRange{5, 3}, "416 the file has 1000 bytes"},
  };
  for (const Case& c : cases) {
    auto read = files_read_version_range(*state_, "o1", file_of(id), std::nullopt, c.range);
    if (!read) {
      EXPECT_EQ(std::to_string(read.error().status) + " " + read.error().message, c.want);
      EXPECT_EQ(*read.error().details, (boost::json::object{{"size_bytes", 1000}}));
      continue;
    }
    EXPECT_EQ(read->size, 1000u);
    EXPECT_EQ(read_all(*read->body), c.want);
    if (c.range) {
      ASSERT_TRUE(read->range);
      EXPECT_EQ(read->range->end - read->range->start + 1, c.want.size());
    }
  }
  EXPECT_EQ(files_read_version_range(*state_, "o1", file_of(id), 2, std::nullopt).error().text(),
            "not_found: version not found");
  // A version whose object is gone reads as missing.
  ASSERT_TRUE(blobs_->delete_key(version_of(id).object_key));
  EXPECT_EQ(files_read_version_range(*state_, "o1", file_of(id), std::nullopt, std::nullopt).error().status, 404);
}

TEST_P(UploadRoute, DownloadsServeRangesAndConditions) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  const std::string id = field(upload("name=data.txt", content), "id");
  const std::string url = std::string(kFiles) + "/" + id + "/content";
  auto get = [&](std::vector<std::pair<std::string, std::string>> headers, std::string query = "",
                 std::string method = "GET") {
    headers.emplace_back("authorization", "Bearer " + tokens_.at("own"));
    return testing::call_route(testing::borrowed(*state_), method, url + query, "", std::move(headers));
  };

  const auto scanning = get({});
  EXPECT_EQ(error_of(scanning), "409 file_scanning: this file is being scanned for malware; try again in a few seconds");
  EXPECT_EQ(scanning.headers.find("retry-after"), "5");
  relay_events();
  const std::string etag = "\"" + version_of(id).id + "\"";

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::optional<std::string> content_range;
  };
  const Case cases[] = {
      {"whole", {}, 200, content, std::nullopt},
      {"from-to", {{"range", "bytes=0-99"}}, 206, content.substr(0, 100), "bytes 0-99/1000"},
      {"from", {{"range", "bytes=500-"}}, 206, content.substr(500), "bytes 500-999/1000"},
      {"suffix", {{"range", "bytes=-100"}}, 206, content.substr(900), "bytes 900-999/1000"},
      {"suffix past the start", {{"range", "bytes=-5000"}}, 206, content, "bytes 0-999/1000"},
      {"several ranges ignored", {{"range", "bytes=0-9,20-29"}}, 200, content, std::nullopt},
      {"backwards ignored", {{"range", "bytes=9-0"}}, 200, content, std::nullopt},
      {"other unit ignored", {{"range", "items=0-9"}}, 200, content, std::nullopt},
      {"past the end", {{"range", "bytes=2000-"}}, 416, "", "bytes */1000"},
      {"empty suffix", {{"range", "bytes=-0"}}, 416, "", "bytes */1000"},
      {"matching If-Range", {{"range", "bytes=0-9"}, {"if-range", " " + etag}}, 206, content.substr(0, 10),
       "bytes 0-9/1000"},
      {"differing If-Range", {{"range", "bytes=0-9"}, {"if-range", "\"other\""}}, 200, content, std::nullopt},
      {"If-None-Match", {{"if-none-match", "\"x\", W/" + etag}}, 304, "", std::nullopt},
      {"If-None-Match star", {{"if-none-match", "*"}}, 304, "", std::nullopt},
      {"unquoted tag", {{"if-none-match", version_of(id).id}}, 200, content, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = get(c.headers);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.headers.find("content-range"), c.content_range);
    if (c.status == 416) {
      EXPECT_EQ(error_of(got), "416 range_not_satisfiable: the file has 1000 bytes");
      continue;
    }
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.headers.find("etag"), etag);
    EXPECT_EQ(got.headers.find("content-security-policy"), "sandbox; default-src 'none'");
    if (c.status != 304) {
      EXPECT_EQ(got.headers.find("content-length"), std::to_string(c.body.size()));
    }
  }

  // HEAD: the head of GET, no body.
  const auto whole = get({});
  const auto head = get({}, "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  auto listed = [](const Headers& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : headers.entries())
      if (h.name != "x-request-id") out.emplace_back(h.name, h.value);
    return out;
  };
  EXPECT_EQ(listed(head.headers), listed(whole.headers));

  EXPECT_EQ(error_of(get({}, "?version=abc")).substr(0, 17), "400 invalid_query");
  EXPECT_EQ(error_of(get({}, "?disposition=preview")).substr(0, 17), "400 invalid_query");
  EXPECT_EQ(error_of(get({}, "?version=2")), "404 not_found: version not found");
}

TEST_P(UploadRoute, InlineOnlyForTypesThatRunNothing) {
  struct Case {
    const char* name;
    const char* type;
    const char* disposition;
  };
  const Case cases[] = {
      {"page.html", "text/html", "attachment; filename=\"page.html\"; filename*=UTF-8''page.html"},
      {"pic.svg", "image/svg+xml", "attachment; filename=\"pic.svg\"; filename*=UTF-8''pic.svg"},
      {"notes.txt", "Text/Plain; charset=utf-8", "inline; filename=\"notes.txt\"; filename*=UTF-8''notes.txt"},
      {"r\xc3\xa9sum\xc3\xa9 \"1\".pdf", "application/pdf",
       "inline; filename=\"r_sum_ _1_.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9%20%221%22.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> headers = {{"authorization", "Bearer " + tokens_.at("own")},
                                                                {"content-type", c.type},
                                                                {"content-length", "2"}};
    std::string query = "name=";
    for (unsigned char ch : std::string(c.name)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      query += '%';
      query += kHex[ch >> 4];
      query += kHex[ch & 0xF];
    }
    const auto created = testing::call_route(testing::borrowed(*state_), "POST",
                                             std::string(kFiles) + "?" + query, "hi", std::move(headers));
    ASSERT_EQ(created.status, 201) << created.body;
    relay_events();
    const auto got = testing::call_route(testing::borrowed(*state_), "GET",
                                         std::string(kFiles) + "/" + field(created, "id") + "/content?disposition=inline",
                                         "", {{"authorization", "Bearer " + tokens_.at("own")}});
    EXPECT_EQ(got.headers.find("content-disposition"), c.disposition);
    EXPECT_EQ(got.headers.find("content-security-policy"), "sandbox; default-src 'none'");
    EXPECT_EQ(got.headers.find("x-content-type-options"), "nosniff");
  }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, UploadRoute, ::testing::Values(BackEnd::Memory, BackEnd::Sqlite));

}  // namespace
}  // namespace rux::http
