// `rux serve` as a user runs it: started as its own process, asked over HTTP, stopped
// with SIGTERM.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/testing/http_client.hpp"
#include "support/local_serve.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/migrations/migration_scripts.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"
#include "base/random.hpp"
#include "records/session_record.hpp"

using namespace rux::testing;

namespace {

TEST(RuxServe, ServesOnLoopbackAndStopsCleanlyOnSigterm) {
  const auto dir = std::filesystem::temp_directory_path() / ("rux-serve-test-" + std::to_string(getpid()));
  Child child = spawn({"serve", "--data-dir", dir.string(), "--listen", "127.0.0.1:0"});
  ASSERT_GT(child.pid, 0);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child.out), nullptr);
  const std::string text(line);
  ASSERT_TRUE(text.starts_with("rux serving on http://127.0.0.1:")) << text;
  const int port = std::stoi(text.substr(text.rfind(':') + 1));

  rux::http::testing::HttpClient client(static_cast<unsigned short>(port));
  auto r = client.send("GET", "/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  EXPECT_TRUE(std::filesystem::exists(dir / "rux.sqlite3"));
  auto ready = client.send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"events":"disabled","status":"ok","store":"ok"})");

  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid), 0);
  std::fclose(child.out);
  std::filesystem::remove_all(dir);
}

TEST(RuxServe, RefusesAnAddressThatIsNotLoopback) {
  Child child = spawn({"serve", "--listen", "0.0.0.0:8787"});
  EXPECT_EQ(wait_exit(child.pid), 2);
  std::fclose(child.out);
  Child version = spawn({"--version"});
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, version.out), nullptr);
  EXPECT_TRUE(std::string(line).starts_with("rux ")) << line;
  EXPECT_EQ(wait_exit(version.pid), 0);
  std::fclose(version.out);
}


// Starts `rux serve` on a free port in a fresh data folder; answers the child and port.
struct Served {
  Child child;
  int port = 0;
  std::filesystem::path dir;
};

Served serve(const std::string& name, rlim_t descriptor_limit = 0) {
  Served s;
  s.dir = std::filesystem::temp_directory_path() / ("rux-serve-" + name + "-" + std::to_string(getpid()));
  s.child = spawn({"serve", "--data-dir", s.dir.string(), "--listen", "127.0.0.1:0"}, descriptor_limit);
  char line[256] = {};
  if (s.child.pid > 0 && std::fgets(line, sizeof line, s.child.out)) {
    const std::string text(line);
    s.port = std::stoi(text.substr(text.rfind(':') + 1));
  }
  return s;
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(RuxServe, SigtermUnderLoadDrainsAndExitsZero) {
  Served s = serve("load");
  ASSERT_GT(s.port, 0);
  std::atomic<bool> go = true;
  std::atomic<long> answered = 0;
  std::atomic<long> wrong = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (go) {
        try {
          rux::http::testing::HttpClient client(static_cast<unsigned short>(s.port));
          while (go) {
            const auto r = client.send("GET", "/healthz");
            if (r.status == 200) ++answered;
            else ++wrong;
          }
        } catch (const std::exception&) {
          // The server closed the connection or stopped listening: expected once it stops.
        }
      }
    });
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < 500 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(answered, 500);
  kill(s.child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(s.child.pid), 0);
  go = false;
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  std::fclose(s.child.out);
  std::filesystem::remove_all(s.dir);
}

TEST(RuxServe, OutOfDescriptorsItStillAnswersAndDoesNotSpin) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a CPU share and a descriptor limit that the sanitizers' runtime changes; the plain run covers it";
#endif
  // 64 descriptors and 100 clients that connect and say nothing.
  Served s = serve("descriptors", 64);
  ASSERT_GT(s.port, 0);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpu0 = cpu_seconds(s.child.pid);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    rux::http::testing::HttpClient client(static_cast<unsigned short>(s.port));
    EXPECT_EQ(client.send("GET", "/healthz").status, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double cpu = cpu_seconds(s.child.pid) - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(cpu / wall, 0.2) << "cpu " << cpu << " s in " << wall << " s";
  for (int fd : idle) close(fd);
  kill(s.child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(s.child.pid), 0);
  std::fclose(s.child.out);
  std::filesystem::remove_all(s.dir);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The Local organisation's start-up, as `rux serve` runs it before it listens.

namespace {

TEST(RuxServeStart, AFirstStartSeedsTheLocalOrganisationAndASecondAddsNothing) {
  sqlite::test_support::ScratchFolder folder;
  auto counts = [&] {
    sqlite::test_support::RawConnection db(folder.database());
    return std::vector<std::int64_t>{db.integer("PRAGMA user_version"),
                                     db.integer("SELECT count(*) FROM organisations "
                                                "WHERE json_extract(body, '$.slug') = 'local'"),
                                     db.integer("SELECT count(*) FROM users"),
                                     db.integer("SELECT count(*) FROM sessions")};
  };
  {
    LocalServe served(folder.path(), {"USER=ana", "USERNAME=bob"});
    EXPECT_EQ(served.client().send("GET", "/healthz").status, 200);
    EXPECT_EQ(served.stop(), 0);
  }
  const auto schema_version = static_cast<std::int64_t>(rux::store::sqlite::migration_script_texts().size());
  EXPECT_EQ(counts(), (std::vector<std::int64_t>{schema_version, 1, 1, 1}));
  EXPECT_EQ(sqlite::test_support::RawConnection(folder.database())
                .text("SELECT json_extract(body, '$.display_name') FROM users"),
            "ana");
  {
    LocalServe served(folder.path(), {"USER", "USERNAME"});
    EXPECT_EQ(served.stop(), 0);
  }
  EXPECT_EQ(counts(), (std::vector<std::int64_t>{schema_version, 1, 1, 1}));
}

TEST(RuxServeStart, TheOwnersSessionIsAnsweredAsTheOwner) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path(), {"USER", "USERNAME"});
  OwnerSession session = owner_session(folder);
  ASSERT_FALSE(session.token.empty());
  const rux::UserRecord& owner = session.owner;
  EXPECT_EQ(owner.display_name, "Me");

  auto client = served.client();
  auto me = client.send("GET", "/v1/me", {{"authorization", "Bearer " + session.token}});
  ASSERT_EQ(me.status, 200) << me.body;
  const auto body = boost::json::parse(me.body);
  EXPECT_EQ(body.at("user").at("id"), owner.id.c_str());
  EXPECT_EQ(body.at("user").at("role"), "owner");
  EXPECT_EQ(body.at("organisation").at("slug"), "local");
  EXPECT_EQ(client.send("GET", "/v1/me").status, 401);
}

TEST(RuxServeStart, TheLaunchKeyActsAsTheOwnerAndNoOtherCredentialDoes) {
  sqlite::test_support::ScratchFolder folder;
  std::string first_key;
  {
    LocalServe served(folder.path(), {"USER", "USERNAME", "DBUS_SESSION_BUS_ADDRESS"});
    first_key = served.key();
    EXPECT_EQ(first_key.size(), 64u);
  }
  LocalServe served(folder.path(), {"USER", "USERNAME", "DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_NE(served.key(), first_key) << "a key is drawn at each start";
  // Written once for the user alone, beside the data.
  const auto key_file = folder.path() / "serve.key";
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::ifstream in(key_file);
  std::string written;
  std::getline(in, written);
  EXPECT_EQ(written, served.key());

  auto client = served.client();
  auto ready = client.send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(boost::json::parse(ready.body).at("status"), "ok");
  auto me = client.send("GET", "/v1/me", {{"authorization", "Bearer " + served.key()}, {"cookie", "rux_session=x"}});
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(boost::json::parse(me.body).at("user").at("role"), "owner");
  // The sign-in routes stay closed to the key, as on the desktop bridge.
  EXPECT_EQ(client.send("POST", "/v1/auth/info", {{"authorization", "Bearer " + served.key()}}).status, 404);
  const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {},
      {{"authorization", "Bearer " + first_key}},
      {{"authorization", "Bearer " + served.key() + "0"}},
      {{"authorization", served.key()}},
  };
  for (const auto& headers : refused) {
    auto r = client.send("GET", "/v1/me", headers);
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_EQ(boost::json::parse(r.body).at("error").at("code"), "unauthenticated");
  }
  EXPECT_EQ(client.send("GET", "/v1/auth/info").status, 200) << "the public routes stay open";
  EXPECT_EQ(served.stop(), 0);
}

TEST(RuxServeStart, ASpaceRenamedReachesTheSpacesOpenEventStream) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  OwnerSession session = owner_session(folder);
  ASSERT_FALSE(session.token.empty());
  const std::string space_id =
      sqlite::test_support::RawConnection(folder.database()).text("SELECT id FROM workspaces LIMIT 1");
  const std::string space = "/v1/organisations/" + session.owner.organisation_id + "/spaces/" + space_id;

  EventStream stream(served.port(), space + "/events", session.token);
  ASSERT_TRUE(stream.read_until("\r\n\r\n", std::chrono::seconds(30))) << stream.received();
  ASSERT_TRUE(stream.received().starts_with("HTTP/1.1 200")) << stream.received();
  EXPECT_EQ(stream.received().find("event: workspace"), std::string::npos);

  auto renamed = served.client().send(
      "PATCH", space, {{"authorization", "Bearer " + session.token}, {"content-type", "application/json"}},
      R"({"name":"Renamed"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_TRUE(stream.read_until("event: workspace", std::chrono::seconds(10))) << stream.received();
}

TEST(RuxServeStart, AFailedStartKeepsTheProcessUpAndAnswersWithTheCause) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path(), {"DATA_KEY_KMS_KEY_ID="});
  auto client = served.client();
  for (const char* path : {"/healthz", "/v1/me"}) {
    auto r = client.send("GET", path);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body, R"({"error":{"code":"unavailable","message":"the Local organisation didn't start: )"
                      R"(DATA_KEY_KMS_KEY_ID is set, but this build has no KMS support"}})");
  }
  EXPECT_EQ(sqlite::test_support::RawConnection(folder.database()).integer("SELECT count(*) FROM organisations"), 0);
  EXPECT_EQ(served.stop(), 0);
}

}  // namespace

namespace {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
}

TEST(RuxServeStart, ClaimsThatOutlivedTheirEntriesAndFileBlobsThatNoVersionNamesAreDropped) {
  sqlite::test_support::ScratchFolder folder;
  { LocalServe first(folder.path()); }
  const auto blobs = folder.path() / "blobs";
  write_file(blobs / "orgs/o1/files/f1/v1", "kept: a version names it");
  write_file(blobs / "orgs/o1/files/f1/v2", "an upload whose version was never stored");
  write_file(blobs / "orgs/o2/files/f9/v1", "another organisation's orphan");
  write_file(blobs / "orgs/o1/files/f3/v1/extra", "not a file blob's form");
  write_file(blobs / "orgs/o1/avatars/u1/a.png", "an avatar");
  write_file(blobs / ".staging/upload-1", "half written");
  ASSERT_TRUE(sqlite::test_support::RawConnection(folder.database())
                  .try_execute("INSERT INTO file_versions (organisation_id, file_id, version, object_key, body) "
                               "VALUES ('o1', 'f1', 1, 'orgs/o1/files/f1/v1', '{}')"));
  // Claims an upload made before it was killed: version 1 exists, version 2 never did.
  ASSERT_TRUE(sqlite::test_support::RawConnection(folder.database())
                  .try_execute("INSERT INTO version_claims (organisation_id, file_id, version, version_id) "
                               "VALUES ('o1', 'f1', 1, 'v1'), ('o1', 'f1', 2, 'v2')"));

  LocalServe served(folder.path());
  EXPECT_EQ(served.client().send("GET", "/healthz").status, 200);
  for (const char* kept : {"orgs/o1/files/f1/v1", "orgs/o1/files/f3/v1/extra", "orgs/o1/avatars/u1/a.png"})
    EXPECT_TRUE(std::filesystem::exists(blobs / kept)) << kept;
  for (const char* gone : {"orgs/o1/files/f1/v2", "orgs/o2/files/f9/v1", ".staging/upload-1"})
    EXPECT_FALSE(std::filesystem::exists(blobs / gone)) << gone;
  EXPECT_EQ(sqlite::test_support::RawConnection(folder.database())
                .text("SELECT group_concat(version) FROM version_claims WHERE file_id = 'f1'"),
            "1");
}

}  // namespace

namespace {

TEST(RuxServeStart, UnfinishedJobsOfAKilledProcessAreClosedOrQueuedAgain) {
  sqlite::test_support::ScratchFolder folder;
  { LocalServe first(folder.path()); }
  {
    // What a process killed in the middle of its work leaves in the job table.
    auto store = sqlite::test_support::open_store(folder, rux::SystemClock::shared());
    auto jobs = sqlite::make_job_store(store);
    const rux::Timestamp now = rux::SystemClock::shared()->now();
    auto job = [&](std::string id, std::string type, rux::JobStatus status) {
      rux::JobRecord j;
      j.id = std::move(id);
      j.job_type = std::move(type);
      j.max_attempts = 3;
      j.payload = boost::json::object{};
      j.created_at = now;
      ASSERT_TRUE(jobs->enqueue_job(rux::store::JobRetention(std::chrono::hours(24)), j));
      j.status = status;
      if (status == rux::JobStatus::Running) {
        j.attempts = 1;
        j.started_at = j.heartbeat_at = now;
        j.attempt_token = "attempt-1";
        j.run_token = "run-1";
      }
      ASSERT_TRUE(jobs->save_job(rux::store::JobRetention(std::chrono::hours(24)), j));
    };
    job("j1-turn-running", "agent.turn", rux::JobStatus::Running);
    job("j2-turn-queued", "agent.turn", rux::JobStatus::Queued);
    // A kind the desktop has no handler for, so the job waits where recovery put it.
    job("j3-sync-running", "records.github_sync", rux::JobStatus::Running);
  }

  LocalServe served(folder.path());
  EXPECT_EQ(served.client().send("GET", "/healthz").status, 200);
  auto store = sqlite::test_support::open_store(folder, rux::SystemClock::shared());
  auto jobs = sqlite::make_job_store(store);
  for (const char* id : {"j1-turn-running", "j2-turn-queued"}) {
    auto turn = jobs->get_job(id);
    ASSERT_TRUE(turn && *turn) << id;
    EXPECT_EQ((*turn)->status, rux::JobStatus::Failed) << id;
    ASSERT_TRUE((*turn)->error) << id;
    EXPECT_EQ((*turn)->error->code, "interrupted");
    EXPECT_EQ((*turn)->error->message, "Rux was closed before the reply finished.");
    EXPECT_TRUE((*turn)->finished_at) << id;
  }
  auto exported = jobs->get_job("j3-sync-running");
  ASSERT_TRUE(exported && *exported);
  EXPECT_EQ((*exported)->status, rux::JobStatus::Queued);
  EXPECT_EQ((*exported)->attempts, 1);
  EXPECT_EQ((*exported)->attempt_token, std::nullopt);
  EXPECT_EQ((*exported)->run_token, std::nullopt);
  EXPECT_EQ((*exported)->started_at, std::nullopt);
  EXPECT_EQ((*exported)->heartbeat_at, std::nullopt);
}

}  // namespace
