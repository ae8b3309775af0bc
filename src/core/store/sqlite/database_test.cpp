// Opening and migrating the database file. Each case builds a file at some schema
// version (by running only the first scripts, or by setting `user_version` by hand),
// then opens it the way the start-up does and checks what the file holds afterwards.
#include "core/store/sqlite/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <set>

#include "core/store/sqlite/migrations/migration_scripts.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

// The version a file ends at: the number of scripts.
const std::int64_t kLatest = static_cast<std::int64_t>(migration_script_texts().size());

// A raw second connection, for looking at the file apart from the code under test.
class RawFile : public RawConnection {
 public:
  using RawConnection::RawConnection;
  std::set<std::string> names(const char* type) const {
    const std::string sql = std::string("SELECT name FROM sqlite_schema WHERE type = '") + type +
                            "' AND name NOT LIKE 'sqlite_autoindex_%'";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    std::set<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
  }
};

// A file migrated to `version` by the first scripts only.
void make_file_at_version(const ScratchFolder& folder, std::size_t version) {
  auto connection = open_connection(folder.database());
  ASSERT_TRUE(connection) << connection.error().chain_text();
  auto migrated = migrate(*connection, migration_script_texts().first(version));
  ASSERT_TRUE(migrated) << migrated.error().chain_text();
}

// Opens the way the start-up does and counts the transactions that committed.
StoreResult<Connection> open_counting_commits(const ScratchFolder& folder, int& commits) {
  auto connection = open_connection(folder.database());
  if (!connection) return connection;
  sqlite3_commit_hook(
      connection->get(), [](void* count) { return ++*static_cast<int*>(count), 0; }, &commits);
  if (auto migrated = migrate(*connection, migration_script_texts()); !migrated) {
    return std::unexpected(std::move(migrated.error()));
  }
  return connection;
}

TEST(Database, NewFileEndsAtTheLatestVersionInWalModeWithTheWholeSchema) {
  ScratchFolder folder;
  int commits = 0;
  auto connection = open_counting_commits(folder, commits);
  ASSERT_TRUE(connection) << connection.error().chain_text();
  EXPECT_EQ(commits, kLatest);  // one transaction per script
  EXPECT_EQ(known_schema_version(), kLatest);

  RawFile file(folder.database());
  EXPECT_EQ(file.integer("PRAGMA user_version"), kLatest);
  EXPECT_EQ(file.names("table").size(), 66u);
  EXPECT_EQ(file.names("index").size(), 38u);
  EXPECT_EQ(file.names("view").size() + file.names("trigger").size(), 0u);
  // The journal mode is kept in the file; synchronous is a setting of the connection.
  EXPECT_EQ(file.integer("SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(connection->get(), "PRAGMA synchronous", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);  // FULL
  sqlite3_finalize(stmt);
}

TEST(Database, EachScriptCreatesItsTablesAndIndexes) {
  struct Script {
    std::vector<std::string> tables;
    std::vector<std::string> indexes;
  };
  const Script scripts[] = {
      {{"organisations", "organisation_slugs", "users", "sessions", "conversations", "conversation_messages",
        "conversation_runs", "login_attempts", "login_flows", "pending_emails", "cursors", "outbox",
        "processed_events", "jobs", "unpublished_jobs", "job_keys", "leases", "workspaces", "workspace_names",
        "workspace_members", "folders", "files", "file_versions", "version_claims", "listings", "name_claims",
        "trash", "pending_scans", "pending_objects", "storage_usage", "audit", "data_exports"},
       {"organisations_by_issuer", "users_by_email", "users_by_identity", "sessions_by_user",
        "conversations_by_user", "outbox_unpublished", "jobs_by_resource", "jobs_by_creator", "jobs_by_day",
        "jobs_unfinished", "job_keys_by_job", "workspace_members_by_user", "listings_by_name", "trash_by_time",
        "trash_by_due_day", "pending_objects_by_day", "audit_by_time", "data_exports_by_requester",
        "sessions_by_expiry", "login_attempts_by_expiry", "outbox_by_expiry", "processed_events_by_expiry",
        "jobs_by_expiry", "unpublished_jobs_by_expiry", "job_keys_by_expiry", "audit_by_expiry",
        "login_flows_by_expiry", "leases_by_expiry"}},
      {{"conversation_queue", "conversation_queue_state", "conversation_forks", "conversation_feedback"}, {}},
      {{"conversation_participants", "conversation_member_entries", "conversations_by_workspace",
        "messages_by_author", "mentions_by_user", "message_reactions", "notifications", "user_profiles",
        "workspace_agent_profiles", "workspace_conversation_settings"},
       {"conversation_participants_by_user", "conversation_member_activity"}},
      {{"channels", "channel_members", "conversations_by_channel", "channel_triggers"},
       {"channel_names", "channel_memberships_by_user", "conversations_by_channel_activity",
        "channel_triggers_by_channel"}},
      {{"agent_asks", "agent_asks_by_person", "agent_ask_mutes", "trigger_approvers"}, {"agent_asks_by_agent"}},
      {{"chat_mirror_messages", "chat_mirror_threads", "chat_channel_members", "chat_mirror_hidden",
        "chat_mirror_prompts"},
       {"chat_mirror_by_conversation"}},
      {{"search_text"}, {}},
      {{"push_subscriptions"}, {}},
      {{"chat_placeholders", "chat_placeholder_messages", "chat_placeholders_by_user", "chat_placeholder_leases",
        "chat_placeholder_erasures"},
       {"chat_placeholder_messages_by_conversation"}},
  };
  ScratchFolder folder;
  auto connection = open_connection(folder.database());
  ASSERT_TRUE(connection);
  RawFile file(folder.database());
  std::set<std::string> tables;
  std::set<std::string> indexes;
  for (std::size_t k = 1; k <= std::size(scripts); ++k) {
    SCOPED_TRACE("script " + std::to_string(k));
    ASSERT_TRUE(migrate(*connection, migration_script_texts().first(k)));
    tables.insert(scripts[k - 1].tables.begin(), scripts[k - 1].tables.end());
    indexes.insert(scripts[k - 1].indexes.begin(), scripts[k - 1].indexes.end());
    EXPECT_EQ(file.names("table"), tables);
    EXPECT_EQ(file.names("index"), indexes);
    EXPECT_EQ(file.integer("PRAGMA user_version"), static_cast<std::int64_t>(k));
  }
}

TEST(Database, IndexesThatAreUniquePartialOrDescending) {
  ScratchFolder folder;
  ASSERT_TRUE(open_database(folder.path()));
  RawFile file(folder.database());
  // A channel name is unique within a space, not across spaces.
  file.execute("INSERT INTO channels VALUES ('o', 's1', 'c1', 'general', '{}')");
  file.execute("INSERT INTO channels VALUES ('o', 's2', 'c2', 'general', '{}')");
  EXPECT_FALSE(file.try_execute("INSERT INTO channels VALUES ('o', 's1', 'c3', 'general', '{}')"));
  EXPECT_EQ(file.integer("SELECT \"unique\" FROM pragma_index_list('channels') WHERE name = 'channel_names'"), 1);
  EXPECT_EQ(file.integer("SELECT partial FROM pragma_index_list('outbox') WHERE name = 'outbox_unpublished'"), 1);
  EXPECT_EQ(file.integer("SELECT count(*) FROM pragma_index_xinfo('conversation_member_activity') WHERE desc"), 2);
  EXPECT_EQ(file.integer("SELECT count(*) FROM pragma_index_xinfo('conversations_by_channel_activity') WHERE desc"),
            2);
}

TEST(Database, FileAtVersionFiveRunsTheScriptsFromSixAndKeepsItsRows) {
  ScratchFolder folder;
  make_file_at_version(folder, 5);
  RawFile(folder.database()).execute("INSERT INTO cursors (name, cursor) VALUES ('relay', '42')");

  int commits = 0;
  auto connection = open_counting_commits(folder, commits);
  ASSERT_TRUE(connection) << connection.error().chain_text();
  EXPECT_EQ(commits, kLatest - 5);
  RawFile file(folder.database());
  EXPECT_EQ(file.integer("PRAGMA user_version"), kLatest);
  EXPECT_EQ(file.integer("SELECT cursor FROM cursors WHERE name = 'relay'"), 42);
}

TEST(Database, ChatsStoredBeforeTheListOrderColumnKeepTheirPin) {
  ScratchFolder folder;
  make_file_at_version(folder, kLatest - 1);  // every script but the list order's, the last
  RawFile(folder.database())
      .execute("INSERT INTO conversations (organisation_id, id, user_id, workspace_id, body) VALUES "
               "('o1', 'c1', 'u1', 'w1', '{\"pinned\":true}'), ('o1', 'c2', 'u1', 'w1', '{\"pinned\":false}'), "
               "('o1', 'c3', 'u1', 'w1', '{}')");
  ASSERT_TRUE(open_database(folder.path()));
  EXPECT_EQ(RawFile(folder.database()).text("SELECT group_concat(id || ':' || pinned, ' ') FROM (SELECT * FROM conversations ORDER BY id)"),
            "c1:1 c2:0 c3:0");
}

TEST(Database, FileAtTheLatestVersionRunsNothing) {
  ScratchFolder folder;
  make_file_at_version(folder, kLatest);
  int commits = 0;
  ASSERT_TRUE(open_counting_commits(folder, commits));
  EXPECT_EQ(commits, 0);
}

TEST(Database, NewerOrNegativeVersionIsRefusedUnchanged) {
  struct Case {
    const char* set_version;
    std::int64_t version;
    std::string message;
  };
  const Case cases[] = {
      {"PRAGMA user_version = 99", 99,
       "the database is at schema version 99, newer than this build knows (" + std::to_string(kLatest) +
           "); update Rux to open it"},
      {"PRAGMA user_version = -1", -1, "the database's schema version -1 is not a count of scripts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_version);
    ScratchFolder folder;
    RawFile(folder.database()).execute(c.set_version);
    auto connection = open_database(folder.path());
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().chain_text(), c.message);
    RawFile file(folder.database());
    EXPECT_EQ(file.integer("PRAGMA user_version"), c.version);
    EXPECT_TRUE(file.names("table").empty());
  }
}

TEST(Database, FailedScriptStaysUnappliedAndTheNextStartResumesThere) {
  ScratchFolder folder;
  make_file_at_version(folder, 6);
  // Script 7 creates `search_text`; a table of that name already there makes it fail.
  RawFile(folder.database()).execute("CREATE TABLE search_text (x TEXT)");

  auto failed = open_database(folder.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(),
            "applying migration script 7: table search_text already exists (code 1)");
  {
    RawFile file(folder.database());
    EXPECT_EQ(file.integer("PRAGMA user_version"), 6);
    EXPECT_EQ(file.names("table").count("push_subscriptions"), 0u);
    file.execute("DROP TABLE search_text");
  }

  int commits = 0;
  auto resumed = open_counting_commits(folder, commits);
  ASSERT_TRUE(resumed) << resumed.error().chain_text();
  EXPECT_EQ(commits, kLatest - 6);  // script 7 and those after it
  EXPECT_EQ(RawFile(folder.database()).integer("PRAGMA user_version"), kLatest);
}

TEST(Database, RefusesWhatCannotHoldTheSchemaSafely) {
  // An in-memory database keeps no write-ahead log: SQLite answers another mode.
  auto memory = open_connection(":memory:");
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().chain_text(), ":memory: refused WAL mode (journal_mode is memory)");

  ScratchFolder folder;
  EXPECT_FALSE(open_database(folder.path() / "no-such-folder"));
  EXPECT_FALSE(open_connection(folder.path() / "bad\xff.sqlite3"));
  EXPECT_FALSE(open_connection(std::filesystem::path(std::string("bad\0name", 8))));
}

}  // namespace
}  // namespace rux::store::sqlite

namespace rux::store::sqlite {
namespace {

using namespace test_support;

std::filesystem::perms mode_of(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// The usual umask of a desktop session, for the length of a case.
class UsualUmask {
 public:
  UsualUmask() : saved_(::umask(022)) {}
  ~UsualUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(Database, TheDataFolderAndTheDatabaseFilesAreTheOwnersAlone) {
  using std::filesystem::perms;
  UsualUmask umask;
  ScratchFolder scratch;
  std::filesystem::permissions(scratch.path(), perms::owner_all | perms::group_read | perms::group_exec |
                                                   perms::others_read | perms::others_exec);
  const auto root = scratch.path() / "share" / "rux";
  ASSERT_FALSE(create_data_folder(root));
  EXPECT_EQ(mode_of(scratch.path() / "share"), perms::owner_all);
  EXPECT_EQ(mode_of(root), perms::owner_all);
  // A folder that was there is left as it was.
  ASSERT_FALSE(create_data_folder(scratch.path()));
  EXPECT_EQ(mode_of(scratch.path()), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                         perms::others_exec);

  {
    auto connection = open_database(root);
    ASSERT_TRUE(connection) << connection.error().chain_text();
    auto store = SqliteStore::create(std::move(*connection), std::make_shared<ManualClock>());
    ASSERT_TRUE(store);
    execute(**store, "INSERT INTO cursors VALUES ('relay', '1')");  // makes the log and shared memory
    for (const char* name : {"rux.sqlite3", "rux.sqlite3-wal", "rux.sqlite3-shm"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(std::filesystem::exists(root / name));
      EXPECT_EQ(mode_of(root / name), perms::owner_read | perms::owner_write);
    }
  }

  // Files an earlier build left readable by all are narrowed when the database opens.
  const auto file = root / kDatabaseFileName;
  std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  ASSERT_TRUE(open_database(root));
  EXPECT_EQ(mode_of(file), perms::owner_read | perms::owner_write);
  EXPECT_EQ(RawFile(file).integer("SELECT cursor FROM cursors WHERE name = 'relay'"), 1);
}

TEST(Database, ADataFolderNamedLikeAUriIsAPlainPath) {
  ScratchFolder scratch;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  struct Restore {
    std::filesystem::path to;
    ~Restore() { std::filesystem::current_path(to); }
  } restore{previous};

  // As a URI, "file:abc/rux.sqlite3" would be "abc/rux.sqlite3", and its query part
  // could ask for other settings.
  for (const char* root : {"file:abc", "file:abc?mode=memory"}) {
    SCOPED_TRACE(root);
    ASSERT_FALSE(create_data_folder(root));
    auto connection = open_database(root);
    ASSERT_TRUE(connection) << connection.error().chain_text();
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / root / kDatabaseFileName));
    EXPECT_EQ(RawFile(scratch.path() / root / kDatabaseFileName).integer("PRAGMA user_version"), kLatest);
    // The store's read connections open the same file.
    auto store = SqliteStore::create(std::move(*connection), std::make_shared<ManualClock>());
    ASSERT_TRUE(store) << store.error().chain_text();
    RawFile(scratch.path() / root / kDatabaseFileName).execute("INSERT INTO cursors VALUES ('relay', '7')");
    static constexpr Query<std::string, 0> kRelay{"SELECT cursor FROM cursors WHERE name = 'relay'"};
    auto relay = (*store)->read([](Read& r) { return r.one(kRelay); });
    ASSERT_TRUE(relay && *relay);
    EXPECT_EQ(**relay, "7");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "abc"));
}

}  // namespace
}  // namespace rux::store::sqlite
