// Posting a message through `rux serve`: the turn runs against the loopback model
// server, its reply streams back as numbered frames, a client follows the run again from
// a position, and stopping a finished run changes nothing. The data folder is seeded
// with a settings file naming the model server and a key in the credentials file, as
// the owner's settings would leave them on a machine without a Secret Service.
//
// The benchmark (disabled: run it by name) follows one held run with 1,000 clients,
// compares the server's thread count with its idle figure, and times each client's
// frame of the delta released after they all joined.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "core/store/job_store.hpp"
#include "fake_model_server.hpp"
#include "local/credential_store.hpp"
#include "local/provider_key.hpp"
#include "local/settings.hpp"
#include "core/store/conversation_store.hpp"
#include "records/chat_message.hpp"
#include "records/job_record.hpp"
#include "support/local_serve.hpp"

namespace rux::testing {
namespace {

constexpr const char* kKey = "sk-posting-test";

struct Frame {
  std::uint64_t id = 0;
  std::string event;
  std::string data;
};

// The frames of an event-stream body (keep-alive comments left out).
std::vector<Frame> frames_of(std::string_view body) {
  std::vector<Frame> out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find("\n\n", at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view block = body.substr(at, end - at);
    at = end + 2;
    Frame frame;
    bool any = false;
    std::size_t line_at = 0;
    while (line_at < block.size()) {
      std::size_t line_end = block.find('\n', line_at);
      if (line_end == std::string_view::npos) line_end = block.size();
      const std::string_view line = block.substr(line_at, line_end - line_at);
      line_at = line_end + 1;
      if (line.starts_with("id: ")) frame.id = std::stoull(std::string(line.substr(4))), any = true;
      if (line.starts_with("event: ")) frame.event = std::string(line.substr(7));
      if (line.starts_with("data: ")) frame.data = std::string(line.substr(6));
    }
    if (any) out.push_back(std::move(frame));
  }
  return out;
}

// A served Local organisation whose provider key reaches the loopback model server.
struct PostingServe {
  PostingServe() {
    model.set_default(fake_model::text_reply({"Hel", "lo"}));
    std::ofstream(folder.path() / "settings.json") << local::settings_file_text(model.base_url());
    local::FileStorage credentials(folder.path() / std::string(local::kCredentialsFileName));
    EXPECT_TRUE(credentials.set(local::provider_key_account(model.base_url()), kKey));
    served = std::make_unique<LocalServe>(folder.path(), std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS"});
    session = owner_session(folder);
    const std::string space_id =
        sqlite::test_support::RawConnection(folder.database()).text("SELECT id FROM workspaces LIMIT 1");
    space = "/v1/organisations/" + session.owner.organisation_id + "/spaces/" + space_id;
    auto created = send("POST", space + "/conversations", "{}");
    EXPECT_EQ(created.status, 201) << created.body;
    conversation_id = std::string(boost::json::parse(created.body).at("id").as_string());
    chat = space + "/conversations/" + conversation_id;
  }

  http::testing::ClientResponse send(const std::string& method, const std::string& target, std::string body = {},
                                     std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + session.token);
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return served->client().send(method, target, std::move(headers), std::move(body));
  }

  // The server's store, read beside it.
  store::Stores stores() {
    store::Stores out;
    sqlite::serve_from_sqlite(out, sqlite::test_support::open_store(folder, SystemClock::shared()));
    return out;
  }
  std::optional<JobRecord> job(const std::string& id) {
    auto found = stores().jobs->get_job(id);
    if (!found || !*found) return std::nullopt;
    return **found;
  }
  std::int64_t count(const std::string& sql) {
    return sqlite::test_support::RawConnection(folder.database()).integer(sql);
  }

  sqlite::test_support::ScratchFolder folder;
  fake_model::FakeModelServer model{kKey};
  std::unique_ptr<LocalServe> served;
  OwnerSession session;
  std::string space;
  std::string conversation_id;
  std::string chat;
};

TEST(RuxServePosting, APostStreamsItsReplyWhichCanBeFollowedAgain) {
  PostingServe s;
  ASSERT_FALSE(s.session.token.empty());

  const auto posted = s.send("POST", s.chat + "/messages", R"({"text":" hi ","client_message_id":"c-1"})");
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.header("content-type"), "text/event-stream");
  const std::string run = posted.header("rux-run-id");

  // Frames 1..n, from the reply's start to its end, with the model's text between.
  const auto frames = frames_of(posted.body);
  ASSERT_GE(frames.size(), 3u) << posted.body;
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].id, i + 1) << posted.body;
  EXPECT_EQ(frames.front().event, "message_start");
  EXPECT_EQ(frames.back().event, "done");
  std::string text;
  for (const Frame& f : frames)
    if (f.event == "text_delta") text += boost::json::parse(f.data).at("text").as_string();
  EXPECT_EQ(text, "Hello");

  // The run is a high-priority turn job with one attempt and an hour's limit; the
  // message is the chat's first, and names it.
  const auto job = s.job(run);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job_type, "agent.turn");
  EXPECT_EQ(job->priority, JobPriority::High);
  EXPECT_EQ(job->max_attempts, 1);
  EXPECT_EQ(job->timeout_ms, 3'600'000);
  const auto stored = s.stores().conversations->list_messages(s.session.owner.organisation_id, s.conversation_id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);  // the question and the reply
  EXPECT_EQ(stored->front().seq, 0);
  const auto question = ChatMessage::deserialize(stored->front().chat_json);
  ASSERT_TRUE(question && !question->parts.empty());
  EXPECT_EQ(std::get<TextPart>(question->parts.front()).text, "hi");
  // One posted event for the question, one for the reply.
  EXPECT_EQ(s.count("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = "
                    "'rux.events.v1.conversation.message_posted'"),
            2);
  const auto detail = s.send("GET", s.chat);
  ASSERT_EQ(detail.status, 200) << detail.body;
  EXPECT_EQ(boost::json::parse(detail.body).at("conversation").at("title").as_string(), "hi");

  // The same client message again stores and runs nothing more: it follows the run.
  const auto again = s.send("POST", s.chat + "/messages", R"({"text":"hi","client_message_id":"c-1"})",
                            {{"last-event-id", "2"}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.header("rux-run-id"), run);
  ASSERT_FALSE(frames_of(again.body).empty());
  EXPECT_EQ(frames_of(again.body).front().id, 3u);
  EXPECT_EQ(s.count("SELECT count(*) FROM jobs WHERE json_extract(body, '$.job_type') = 'agent.turn'"), 1);

  // Following the run again from a position.
  const std::string runs = s.chat + "/runs/";
  const auto followed = s.send("GET", runs + run + "/events", {}, {{"last-event-id", "2"}});
  ASSERT_EQ(followed.status, 200) << followed.body;
  const auto rest = frames_of(followed.body);
  ASSERT_EQ(rest.size(), frames.size() - 2);
  EXPECT_EQ(rest.front().id, 3u);
  EXPECT_EQ(rest.back().event, "done");
  const auto bad = s.send("GET", runs + run + "/events", {}, {{"last-event-id", "abc"}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_NE(bad.body.find("Last-Event-ID must be an event id from this stream"), std::string::npos) << bad.body;

  // The queue's job for the chat is no run.
  const std::string advance = sqlite::test_support::RawConnection(s.folder.database())
                                  .text("SELECT id FROM jobs WHERE json_extract(body, '$.job_type') = 'conversation.queue_advance' LIMIT 1");
  if (!advance.empty()) {
    const auto missing = s.send("GET", runs + advance + "/events");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("run not found"), std::string::npos) << missing.body;
  }

  // Stopping a finished run is accepted and changes nothing.
  const auto stopped = s.send("POST", runs + run + "/cancel");
  EXPECT_EQ(stopped.status, 202);
  EXPECT_TRUE(stopped.body.empty());
  EXPECT_FALSE(s.job(run)->cancel_requested);
}

TEST(RuxServePosting, ARunningReplyIsStoppedOnRequest) {
  PostingServe s;
  s.model.hold(4);  // after "Hel"
  http::testing::ClientResponse posted;
  std::thread poster([&] { posted = s.send("POST", s.chat + "/messages", R"({"text":"hi"})"); });
  s.model.wait_held();
  const std::string run = sqlite::test_support::RawConnection(s.folder.database())
                              .text("SELECT id FROM jobs WHERE json_extract(body, '$.job_type') = 'agent.turn' LIMIT 1");
  const auto stopped = s.send("POST", s.chat + "/runs/" + run + "/cancel");
  EXPECT_EQ(stopped.status, 202);
  EXPECT_TRUE(stopped.body.empty());
  EXPECT_TRUE(s.job(run)->cancel_requested);
  s.model.release();
  poster.join();
  ASSERT_EQ(posted.status, 200) << posted.body;
  const auto frames = frames_of(posted.body);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().event == "error" || frames.back().event == "done") << posted.body;
}

std::size_t thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

// A raw follower of a run: the request written, the bytes read so far.
struct Follower {
  int fd = -1;
  std::string received;
  std::chrono::steady_clock::time_point got{};
};

TEST(RuxServePosting, DISABLED_AThousandFollowersOfOneRun) {
  constexpr std::size_t kFollowers = 1000;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_GE(limit.rlim_cur, 2 * kFollowers + 100) << "needs more descriptors";

  PostingServe s;
  s.model.hold(4);  // the reply pauses after "Hel"
  http::testing::ClientResponse posted;
  std::thread poster([&] { posted = s.send("POST", s.chat + "/messages", R"({"text":"hi"})"); });
  s.model.wait_held();
  // The idle figure: the run under way, nobody else following it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t idle = thread_count(s.served->pid());
  const std::string run = sqlite::test_support::RawConnection(s.folder.database())
                              .text("SELECT id FROM jobs WHERE json_extract(body, '$.job_type') = 'agent.turn' LIMIT 1");
  const std::string target = s.chat + "/runs/" + run + "/events";

  std::vector<Follower> followers(kFollowers);
  for (Follower& f : followers) {
    f.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.served->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(f.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\naccept: text/event-stream\r\n"
                                "authorization: Bearer " + s.session.token + "\r\n\r\n";
    ASSERT_EQ(write(f.fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  }
  // Reads every follower until each has `wanted`, stamping when it came; false on a
  // timeout or a closed stream.
  const auto read_all = [&](std::string_view wanted, std::chrono::seconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      for (const Follower& f : followers)
        if (f.received.find(wanted) == std::string::npos) fds.push_back({f.fd, POLLIN, 0});
      if (fds.empty()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) continue;
      const auto now = std::chrono::steady_clock::now();
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        auto it = std::find_if(followers.begin(), followers.end(), [&](const Follower& f) { return f.fd == p.fd; });
        char chunk[8192];
        const ssize_t n = read(p.fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        it->received.append(chunk, static_cast<std::size_t>(n));
        if (it->received.find(wanted) != std::string::npos) it->got = now;
      }
    }
  };
  // Everyone has joined once the replayed "Hel" came.
  ASSERT_TRUE(read_all("\"Hel\"", std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t following = thread_count(s.served->pid());

  const auto released = std::chrono::steady_clock::now();
  s.model.release();
  ASSERT_TRUE(read_all("\"lo\"", std::chrono::seconds(60)));
  std::vector<double> ms;
  for (const Follower& f : followers)
    ms.push_back(std::chrono::duration<double, std::milli>(f.got - released).count());
  std::sort(ms.begin(), ms.end());
  std::printf("threads: idle %zu, with %zu followers %zu\n", idle, kFollowers, following);
  std::printf("delta to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", ms[ms.size() / 2],
              ms[ms.size() * 99 / 100], ms.back());
  EXPECT_EQ(following, idle);
  for (Follower& f : followers) close(f.fd);
  poster.join();
}

}  // namespace
}  // namespace rux::testing
