// Personal-data exports on a state seeded like the desktop's start-up: the owner asks
// through the router, the gdpr.export job runs through the job machinery on manual
// clocks, and the archive is downloaded and read back member by member.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/testing/route_call.hpp"
#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/blob/fs_blob_store.hpp"
#include "core/domain/exports/conversation_section.hpp"
#include "core/domain/exports/data_exports.hpp"
#include "core/domain/exports/export_job.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/jobs/run_one_job.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/workspace_store.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/vault/sealer.hpp"
#include "core/events/build_event.hpp"
#include "core/leases/lease.hpp"
#include "local/local_seed.hpp"
#include "local/owner_session.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/file_records.hpp"
#include "records/workspace_record.hpp"
#include "base/record_codec_impl.hpp"

namespace rux::local {
namespace {

using http::testing::Called;
using store::sqlite::test_support::ScratchFolder;

std::uint32_t u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// The members of a stored archive in order, read from their local headers; the end
// record must count them all.
std::vector<std::pair<std::string, std::string>> read_zip(std::string_view zip) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (u32(zip, at) == 0x04034B50u) {
    const std::uint32_t size = u32(zip, at + 18);
    const std::uint16_t name_len = u16(zip, at + 26);
    out.emplace_back(std::string(zip.substr(at + 30, name_len)), std::string(zip.substr(at + 30 + name_len, size)));
    at += 30 + name_len + size;
  }
  EXPECT_EQ(u32(zip, zip.size() - 22), 0x06054B50u);
  EXPECT_EQ(u16(zip, zip.size() - 22 + 10), out.size());
  return out;
}

std::string header(const Called& c, std::string_view name) {
  auto values = c.all(name);
  return values.empty() ? std::string() : values.front();
}

class DataExportFlow : public ::testing::Test {
 protected:
  DataExportFlow() {
    state_->clock = clock_;
    state_->random = random_;
    state_->sleeper = sleeper_;
    state_->ids = std::make_shared<UuidV7Generator>(clock_, random_);
    // The stores as the desktop serves them: SQLite, and memory for the rest.
    auto connection = store::sqlite::open_database(folder_.path());
    EXPECT_TRUE(connection);
    database_ = *store::sqlite::SqliteStore::create(std::move(*connection), clock_);
    store::sqlite::serve_from_sqlite(state_->stores, database_);
    store::memory::serve_desktop_fields_from_memory(state_->stores,
                                                    std::make_shared<store::memory::MemoryStore>(clock_));
    state_->blobs = *blob::FsBlobStore::open(folder_.path() / "blobs");
    state_->sealer = std::make_shared<const vault::Sealer>(*vault::Sealer::from_bytes(std::string(32, 'k'), random_));
    auto config = std::make_shared<ServiceConfig>(*state_->config);
    config->public_base_url = "https://rux.test";
    state_->config = config;
    state_->job_queue = std::make_shared<jobs::JobQueue>(state_->stores.jobs, transport_, clock_, state_->ids);

    const EnvLookup env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    auto seeded = create_local_organisation(*state_, env);
    EXPECT_TRUE(seeded);
    org_ = seeded->organisation.id;
    owner_ = seeded->owner;
    token_ = mint_local_session(*state_, owner_)->bearer;

    auto registry = std::make_shared<jobs::JobRegistry>();
    handler_ = std::make_shared<jobs::PayloadJobHandler<jobs::ExportPayload>>(
        jobs::kinds_table_policy(exports::kExportJobType, 2), exports::export_job_body());
    EXPECT_TRUE(registry->register_handler(std::string(exports::kExportJobType), handler_));
    inputs_.registry = registry;
    inputs_.app_context = state_;
    inputs_.queue = state_->job_queue;
    inputs_.clock = clock_;
    inputs_.sleeper = sleeper_;
    inputs_.random = random_;
    inputs_.draw = [] { return 0.5; };
  }

  Called call(std::string_view method, std::string_view target) {
    return http::testing::call_route(http::testing::borrowed(*state_), method, target, std::nullopt,
                                     {{"authorization", token_}});
  }

  // Runs every queued export job once, the way a worker would.
  void run_jobs() {
    auto got = transport_->claim_deliveries(std::string(exports::kExportJobType), JobPriority::Normal, 10,
                                            std::chrono::nanoseconds(0));
    ASSERT_TRUE(got);
    for (const auto& delivery : *got) jobs::run_one_job(inputs_, handler_, handler_->policy(), delivery);
  }

  DataExportRecord stored(const std::string& id) {
    return *state_->stores.data_exports->get_data_export(org_, id).value();
  }

  std::vector<std::string> email_templates() {
    auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard(org_), Timestamp{4'000'000'000, 0},
                                                                std::nullopt, 1000);
    std::vector<std::string> out;
    for (const OutboxEvent& e : page->items) {
      auto envelope = events::EventEnvelope::decode(e.payload);
      if (const auto* mail = envelope->payload.get<events::EmailRequested>()) {
        EXPECT_TRUE(e.email.has_value());
        out.push_back(mail->template_);
      }
    }
    return out;
  }

  void add_conversation(const std::string& user_id, const std::string& id, std::optional<std::string> visibility) {
    ConversationRecord c;
    c.id = id;
    c.organisation_id = org_;
    c.user_id = user_id;
    c.title = "Plans";
    c.visibility = std::move(visibility);
    c.created_at = c.updated_at = clock_->now();
    ASSERT_TRUE(state_->stores.conversations->create_conversation(c, {}));
    ChatMessage m;
    m.role = ChatRole::User;
    m.parts.push_back(TextPart{"hello there"});
    m.created_at = Timestamp{1'700'000'000, 250'000'000};
    StoredMessage s{"m1", 0, m.created_at, write_record(m), "[]"};
    ASSERT_TRUE(state_->stores.conversations->append_message(org_, id, s));
  }

  // A message of `author` in a stored conversation, indexed as the people code does.
  void add_message(const std::string& conversation_id, const std::string& message_id, const std::string& author,
                   const std::string& text, std::vector<std::string> mentioned = {}) {
    ChatMessage m;
    m.role = ChatRole::User;
    m.author = ActorRef{ActorKind::User, author};
    m.parts.push_back(TextPart{text});
    m.created_at = clock_->now();
    StoredMessage s{message_id, ++seq_, m.created_at, write_record(m), "[]"};
    ASSERT_TRUE(state_->stores.conversations->append_message(org_, conversation_id, s));
    ASSERT_TRUE(state_->stores.conversation_people->index_message_author(store::MessageAuthorIndex{
        org_, conversation_id, message_id, std::move(mentioned), author, std::nullopt, m.created_at}));
  }

  std::int64_t seq_ = 0;
  ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> database_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 0});
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<SeededRandom> random_ = std::make_shared<SeededRandom>(5);
  std::shared_ptr<jobs::MemoryJobTransport> transport_ =
      std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, sleeper_);
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<jobs::JobHandler> handler_;
  jobs::WorkerInputs inputs_;
  std::string org_;
  UserRecord owner_;
  std::string token_;
};

TEST_F(DataExportFlow, RequestRunDownloadAndReadTheArchive) {
  add_conversation(owner_.id, "c1", std::nullopt);
  Called asked = call("POST", "/v1/me/data-exports");
  ASSERT_EQ(asked.status, 202) << asked.body;
  EXPECT_EQ(asked.json().at("status"), "queued");
  const std::string id(asked.json().at("id").as_string());

  // Not ready yet; the same person again is in progress.
  EXPECT_EQ(call("GET", "/v1/me/data-exports/" + id + "/archive").status, 409);
  Called again = call("POST", "/v1/me/data-exports");
  EXPECT_EQ(std::to_string(again.status) + " " + again.error(),
            "409 export_in_progress: an export of this person's data is already being prepared");

  clock_->set(Timestamp{1'800'000'060, 500'000'000});
  run_jobs();
  const JobRecord job = *state_->stores.jobs->get_job(*stored(id).job_id).value();
  const DataExportRecord ready = stored(id);
  ASSERT_EQ(ready.status, DataExportStatus::Ready);
  ASSERT_TRUE(job.result) << (job.error ? job.error->message : "");
  EXPECT_EQ(*job.result, (boost::json::value(boost::json::object{{"size_bytes", *ready.size_bytes}})));
  EXPECT_EQ(ready.expires_at->seconds - ready.completed_at->seconds, 604'800);
  EXPECT_EQ(ready.expires_at->nanos, ready.completed_at->nanos);
  EXPECT_EQ(email_templates(), std::vector<std::string>{"data-export-ready"});

  Called got = call("GET", "/v1/me/data-exports/" + id + "/archive");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(header(got, "content-type"), "application/zip");
  EXPECT_EQ(header(got, "content-length"), std::to_string(*ready.size_bytes));
  EXPECT_TRUE(header(got, "content-disposition").starts_with("attachment; filename=\"rux-data-export-" + id + ".zip\""));
  EXPECT_EQ(header(got, "cache-control"), "private, no-store");
  EXPECT_EQ(header(got, "x-content-type-options"), "nosniff");
  ASSERT_EQ(got.body.size(), *ready.size_bytes);
  EXPECT_TRUE(stored(id).downloaded_at.has_value());

  const auto members = read_zip(got.body);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "README.txt", "profile.json", "identity.json", "organisation.json", "workspaces.json",
                       "conversations/c1.json", "conversations/c1.md", "conversation-messages.json", "files.json",
                       "sessions.json", "activity.json", "jobs.json", "service_identities.json", "triggers.json",
                       "workflow_runs.json", "sharing.json", "connected_drives.json", "chat-links.json",
                       "open-with.json", "app-secrets.json", "records.json", "manifest.json"}));
  const auto member = [&](std::string_view name) {
    for (const auto& [n, bytes] : members)
      if (n == name) return bytes;
    return std::string();
  };
  EXPECT_EQ(boost::json::parse(member("identity.json")).at("reason"), "user export is not supported by this issuer");
  EXPECT_EQ(member("conversations/c1.md"), "# Plans\n\n## You (2023-11-14T22:13:20.250+00:00)\n\nhello there\n");
  const std::string manifest = member("manifest.json");
  EXPECT_TRUE(manifest.starts_with("{\n  \"categories\": {\n    \"activity\": ")) << manifest;
  EXPECT_EQ(boost::json::parse(manifest).at("export_id"), boost::json::value(id));
  EXPECT_EQ(boost::json::parse(manifest).at("categories").at("conversations"), 1);
}

TEST_F(DataExportFlow, AFourthRequestWithinADayIsRateLimited) {
  for (int i = 0; i < 3; ++i) {
    Called asked = call("POST", "/v1/me/data-exports");
    ASSERT_EQ(asked.status, 202) << asked.body;
    run_jobs();
    EXPECT_EQ(stored(std::string(asked.json().at("id").as_string())).status, DataExportStatus::Ready);
    clock_->advance_nanos(3'600'000'000'000);
  }
  Called fourth = call("POST", "/v1/me/data-exports");
  EXPECT_EQ(std::to_string(fourth.status) + " " + fourth.error(), "429 rate_limited: too many attempts, try again later");
  // The window is 24 hours from the first.
  clock_->set(Timestamp{1'800'086'400, 0});
  EXPECT_EQ(call("POST", "/v1/me/data-exports").status, 202);
  EXPECT_EQ(call("GET", "/v1/me/data-exports?limit=2").json().at("items").as_array().size(), 2u);
}

TEST_F(DataExportFlow, AnAdminsExportWritesPrivateChatsAsCounts) {
  const UserRecord member = new_user_record(
      NewUser{.id = "u-member", .organisation_id = org_, .email = "m@local.invalid", .display_name = "Mo", .role = UserRole::Member, .identity = std::nullopt},
      clock_->now());
  ASSERT_TRUE(state_->stores.users->create_user(member, {}));
  add_conversation(member.id, "c-private", std::string("private"));
  add_conversation(member.id, "c-shared", std::string("workspace"));

  // The path names another organisation, or nobody: refused before anything is stored.
  const std::string base = "/v1/organisations/" + org_ + "/users/";
  struct Refusal {
    std::string target;
    std::string error;
  };
  const Refusal refusals[] = {
      {"/v1/organisations/other/users/u-member/data-exports", "404 not_found"},
      {base + "nobody/data-exports", "404 not_found: user not found"},
  };
  for (const Refusal& r : refusals) {
    Called refused = call("POST", r.target);
    EXPECT_TRUE((std::to_string(refused.status) + " " + refused.error()).starts_with(r.error)) << r.target << refused.body;
  }
  EXPECT_TRUE(state_->stores.data_exports->list_data_exports(org_)->empty());

  Called asked = call("POST", base + "u-member/data-exports");
  ASSERT_EQ(asked.status, 202) << asked.body;
  EXPECT_EQ(asked.json().at("subject_user_id"), "u-member");
  EXPECT_EQ(asked.json().at("requested_by"), boost::json::value(owner_.id));
  DataExportRecord record = stored(std::string(asked.json().at("id").as_string()));
  run_jobs();
  const DataExportRecord ready = stored(record.id);
  ASSERT_EQ(ready.status, DataExportStatus::Ready);

  auto object = state_->blobs->get(*ready.object_key, std::nullopt);
  ASSERT_TRUE(object);
  std::string zip;
  while (auto chunk = object->body->next()) zip += (*chunk)->view();
  std::vector<std::string> conversation_members;
  std::string private_json;
  for (const auto& [name, bytes] : read_zip(zip)) {
    if (name.starts_with("conversations/")) conversation_members.push_back(name);
    if (name == "conversations/c-private.json") private_json = bytes;
  }
  std::sort(conversation_members.begin(), conversation_members.end());
  EXPECT_EQ(conversation_members, (std::vector<std::string>{"conversations/c-private.json", "conversations/c-shared.json",
                                                            "conversations/c-shared.md"}));
  const auto counts = boost::json::parse(private_json);
  EXPECT_EQ(counts.at("messages"), 1);
  EXPECT_FALSE(counts.as_object().contains("title"));
}

TEST_F(DataExportFlow, AFailedLastAttemptMarksTheExportFailedAndLeavesNoArchive) {
  Called asked = call("POST", "/v1/me/data-exports");
  ASSERT_EQ(asked.status, 202);
  const std::string id(asked.json().at("id").as_string());
  JobRecord job = *state_->stores.jobs->get_job(*stored(id).job_id).value();
  EXPECT_EQ(job.max_attempts, 3);
  job.max_attempts = 1;
  ASSERT_TRUE(state_->stores.jobs->save_job(jobs::kJobRetention, job));
  ASSERT_TRUE(state_->stores.users->delete_user(owner_, {}));

  run_jobs();
  const DataExportRecord failed = stored(id);
  EXPECT_EQ(failed.status, DataExportStatus::Failed);
  EXPECT_EQ(failed.completed_at, clock_->now());
  job = *state_->stores.jobs->get_job(job.id).value();
  ASSERT_TRUE(job.error);
  EXPECT_EQ(job.error->message, "the export's subject no longer exists");
  auto gone = state_->blobs->get(exports::export_object_key(org_, id), std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), blob::BlobError::Kind::NotFound);
}

TEST_F(DataExportFlow, DownloadsOfExpiredOrVanishedArchivesAnswerGone) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    Called asked = call("POST", "/v1/me/data-exports");
    ASSERT_EQ(asked.status, 202);
    ids.emplace_back(asked.json().at("id").as_string());
    run_jobs();
  }
  ASSERT_TRUE(state_->blobs->delete_key(*stored(ids[1]).object_key));
  Called vanished = call("GET", "/v1/me/data-exports/" + ids[1] + "/archive");
  EXPECT_EQ(std::to_string(vanished.status) + " " + vanished.error(),
            "410 export_expired: this export has expired; request a new one");
  EXPECT_FALSE(stored(ids[1]).downloaded_at);

  // Exactly at its expiry an export reads as expired, without its record changing.
  clock_->set(*stored(ids[0]).expires_at);
  EXPECT_EQ(call("GET", "/v1/me/data-exports/" + ids[0]).json().at("status"), "expired");
  EXPECT_EQ(call("GET", "/v1/me/data-exports/" + ids[0] + "/archive").status, 410);
  EXPECT_EQ(stored(ids[0]).status, DataExportStatus::Ready);

  // Someone else's export, or none, is not found.
  DataExportRecord other = stored(ids[0]);
  other.id = state_->ids->next().to_string();
  other.requested_by = "u-other";
  ASSERT_TRUE(state_->stores.data_exports->put_data_export(other, {}));
  for (const std::string& id : {other.id, std::string("missing")})
    EXPECT_EQ(call("GET", "/v1/me/data-exports/" + id).error(), "not_found: data export not found");
}

TEST_F(DataExportFlow, ARequestWaitsForTheSamePersonsLease) {
  // Another request for the owner holds the lease across its read and write.
  const leases::LeaseEnv env{state_->stores.leases, sleeper_, leases::SystemKeepAliveTimer::shared(), random_};
  auto held = leases::take_lease(env, "data-export:" + org_ + ":" + owner_.id,
                                 leases::LeasePolicy{.ttl = std::chrono::seconds(30), .attempts = 1, .gap = {},
                                                     .busy = AppError::internal()});
  ASSERT_TRUE(held);
  Called blocked = call("POST", "/v1/me/data-exports");
  EXPECT_EQ(std::to_string(blocked.status) + " " + blocked.error(),
            "409 export_in_progress: an export of this person's data is already being prepared");
  EXPECT_TRUE(state_->stores.data_exports->list_data_exports(org_)->empty());
  ASSERT_TRUE(std::move(*held).release());
  EXPECT_EQ(call("POST", "/v1/me/data-exports").status, 202);
}

TEST_F(DataExportFlow, TheConversationSectionCountsPrivateMessagesForAnAdmin) {
  const UserRecord member = new_user_record(NewUser{.id = "u-member", .organisation_id = org_, .email = "m@x.invalid",
                                                    .display_name = "Mo", .role = UserRole::Member,
                                                    .identity = std::nullopt},
                                            clock_->now());
  ASSERT_TRUE(state_->stores.users->create_user(member, {}));
  add_conversation(member.id, "c-private", std::string("private"));
  add_conversation(member.id, "c-shared", std::string("workspace"));
  add_message("c-private", "m2", member.id, "secret plans");
  add_message("c-shared", "m2", member.id, "ask [@Ana](rux-user:" + owner_.id + ")");
  add_message("c-shared", "m3", owner_.id, "hi [Mo](rux-user:u-member) and [Zed](rux-user:u-zed)", {"u-member"});

  auto admin = exports::export_conversation_section(*state_, org_, member.id, false);
  ASSERT_TRUE(admin) << admin.error().message;
  const auto& a = admin->as_object();
  ASSERT_EQ(a.at("authored").as_array().size(), 1u);
  EXPECT_EQ(a.at("authored").as_array()[0].at("conversation_id"), "c-shared");
  EXPECT_EQ(a.at("authored").as_array()[0].at("text"), "ask @Ana");
  EXPECT_EQ(a.at("private_conversations_withheld"),
            boost::json::parse(R"([{"conversation_id":"c-private","messages":1}])"));
  ASSERT_EQ(a.at("mentions").as_array().size(), 1u);
  const auto& mention = a.at("mentions").as_array()[0];
  EXPECT_EQ(mention.at("author"), "Person 1");
  EXPECT_EQ(mention.at("text"), "hi @Mo and @Person 2");
  EXPECT_TRUE(a.at("profile").is_null());

  auto self = exports::export_conversation_section(*state_, org_, member.id, true);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->at("authored").as_array().size(), 2u);
  EXPECT_TRUE(self->at("private_conversations_withheld").as_array().empty());
}

TEST_F(DataExportFlow, FilesListThePersonsVersionsInTheTreeAndTheTrash) {
  const SpaceMember admin{owner_.id, WorkspaceRole::Admin};
  auto space = ensure_default_space(*state_, org_, std::span(&admin, 1));
  ASSERT_TRUE(space) << space.error().message;
  const std::string ws = *space;
  const Timestamp t = clock_->now();
  const auto row = [&](std::string parent, EntryKind kind, std::string name, std::string id) {
    EntryRow r;
    r.organisation_id = org_;
    r.workspace_id = ws;
    r.parent_id = std::move(parent);
    r.kind = kind;
    r.name_key = name;
    r.name = std::move(name);
    r.id = std::move(id);
    r.updated_at = t;
    return r;
  };
  const auto file = [&](std::string id, std::string parent, std::string name) {
    FileRecord f;
    f.organisation_id = org_;
    f.workspace_id = ws;
    f.id = std::move(id);
    f.parent_id = std::move(parent);
    f.name = std::move(name);
    f.current_version_id = f.id + "-v1";
    f.content_type = "text/plain";
    f.created_by = f.updated_by = owner_.id;
    f.created_at = f.updated_at = t;
    return f;
  };
  const auto version = [&](std::string file_id, std::int32_t number, std::string author) {
    FileVersionRecord v;
    v.organisation_id = org_;
    v.file_id = std::move(file_id);
    v.version = number;
    v.id = v.file_id + "-v" + std::to_string(number);
    v.object_key = "orgs/" + org_ + "/files/" + v.file_id + "/" + v.id;
    v.sha256 = std::string(64, 'a');
    v.content_type = "text/plain";
    v.size_bytes = 10 * number;
    v.author_id = std::move(author);
    v.created_at = t;
    return v;
  };
  FolderRecord docs;
  docs.organisation_id = org_;
  docs.workspace_id = ws;
  docs.id = "d1";
  docs.parent_id = "root";
  docs.name = "docs";
  docs.source = "local";
  docs.created_by = owner_.id;
  docs.created_at = docs.updated_at = t;
  TrashRecord trashed;
  trashed.organisation_id = org_;
  trashed.workspace_id = ws;
  trashed.id = "f2";
  trashed.kind = EntryKind::File;
  trashed.name = "old.txt";
  trashed.original_parent_id = "root";
  trashed.trashed_by = owner_.id;
  trashed.trashed_at = t;
  trashed.purge_after = t.plus_seconds(86'400);
  const std::vector<store::ContentChange> changes{
      store::change::PutFolder{docs},
      store::change::PutListing{row("root", EntryKind::Folder, "docs", "d1")},
      store::change::PutFile{file("f1", "d1", "a.txt")},
      store::change::PutListing{row("d1", EntryKind::File, "a.txt", "f1")},
      store::change::PutFileVersion{version("f1", 1, owner_.id)},
      store::change::PutFileVersion{version("f1", 2, "u-other")},
      store::change::PutFile{file("f2", "root", "old.txt")},
      store::change::PutFileVersion{version("f2", 1, owner_.id)},
      store::change::PutTrash{trashed}};
  ASSERT_TRUE(state_->stores.content->apply_content_changes(changes, {}));

  Called asked = call("POST", "/v1/me/data-exports");
  ASSERT_EQ(asked.status, 202);
  run_jobs();
  const DataExportRecord ready = stored(std::string(asked.json().at("id").as_string()));
  ASSERT_EQ(ready.status, DataExportStatus::Ready);
  auto object = state_->blobs->get(*ready.object_key, std::nullopt);
  ASSERT_TRUE(object);
  std::string zip;
  while (auto chunk = object->body->next()) zip += (*chunk)->view();
  std::string files;
  for (const auto& [name, bytes] : read_zip(zip))
    if (name == "files.json") files = bytes;
  std::vector<std::string> listed;
  const boost::json::value parsed = boost::json::parse(files);
  for (const auto& entry : parsed.as_array())
    listed.push_back(std::string(entry.at("path").as_string()) + " v" + std::to_string(entry.at("version").as_int64()));
  EXPECT_EQ(listed, (std::vector<std::string>{"/docs/a.txt v1", "/old.txt v1"}));
}

TEST(DataExportView, EffectiveStatusSizesAndLocales) {
  DataExportRecord r = new_data_export_record("o", "e", "s", "s", "en", Timestamp{100, 0});
  r.status = DataExportStatus::Ready;
  r.size_bytes = -5;
  r.expires_at = Timestamp{200, 0};
  EXPECT_EQ(exports::data_export_view(r, Timestamp{199, 999}).status, DataExportStatus::Ready);
  EXPECT_EQ(exports::data_export_view(r, Timestamp{200, 0}).status, DataExportStatus::Expired);
  EXPECT_EQ(exports::data_export_view(r, Timestamp{150, 0}).size_bytes, 0u);

  const std::pair<const char*, const char*> locales[] = {
      {"de-AT", "de"}, {" FR_ca ", "fr"}, {"pt-BR", "en"}, {"el", "el"}, {"", "en"}, {"hu-", "hu"}};
  for (const auto& [given, chosen] : locales) EXPECT_EQ(exports::normalise_locale(given), chosen) << given;
}

}  // namespace
}  // namespace rux::local
