// The conversation queue through `rux serve`: a message posted while the model server
// holds the chat's reply waits in the queue, and starts by itself once that reply ends;
// a message lined up in a free chat starts at once. The data folder is seeded with a
// settings file naming the loopback model server and a key in the credentials file.
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "fake_model_server.hpp"
#include "local/credential_store.hpp"
#include "local/provider_key.hpp"
#include "local/settings.hpp"
#include "support/local_serve.hpp"

namespace rux::testing {
namespace {

constexpr const char* kKey = "sk-queue-test";

struct QueueServe {
  QueueServe() {
    model.set_default(fake_model::text_reply({"Hel", "lo"}));
    std::ofstream(folder.path() / "settings.json") << local::settings_file_text(model.base_url());
    local::FileStorage credentials(folder.path() / std::string(local::kCredentialsFileName));
    EXPECT_TRUE(credentials.set(local::provider_key_account(model.base_url()), kKey));
    served = std::make_unique<LocalServe>(folder.path(), std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS"});
    session = owner_session(folder);
    const std::string space_id =
        sqlite::test_support::RawConnection(folder.database()).text("SELECT id FROM workspaces LIMIT 1");
    const std::string space = "/v1/organisations/" + session.owner.organisation_id + "/spaces/" + space_id;
    auto created = send("POST", space + "/conversations", "{}");
    EXPECT_EQ(created.status, 201) << created.body;
    conversation_id = std::string(boost::json::parse(created.body).at("id").as_string());
    chat = space + "/conversations/" + conversation_id;
  }

  http::testing::ClientResponse send(const std::string& method, const std::string& target, std::string body = {}) {
    std::vector<std::pair<std::string, std::string>> headers{{"authorization", "Bearer " + session.token}};
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return served->client().send(method, target, std::move(headers), std::move(body));
  }
  std::string text(const std::string& sql) { return sqlite::test_support::RawConnection(folder.database()).text(sql); }
  std::int64_t count(const std::string& sql) {
    return sqlite::test_support::RawConnection(folder.database()).integer(sql);
  }
  std::int64_t events(const char* type) {
    return count(std::string("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = "
                             "'rux.events.v1.conversation.") +
                 type + "'");
  }
  // The server's jobs run on their own: true once `done` holds, polling briefly.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  sqlite::test_support::ScratchFolder folder;
  fake_model::FakeModelServer model{kKey};
  std::unique_ptr<LocalServe> served;
  OwnerSession session;
  std::string conversation_id;
  std::string chat;
};

TEST(RuxServeQueue, AMessagePostedWhileTheReplyRunsStartsWhenItEnds) {
  QueueServe s;
  s.model.hold(4);  // the first reply stops after "Hel"
  http::testing::ClientResponse first;
  std::thread poster([&] { first = s.send("POST", s.chat + "/messages", R"({"text":"first"})"); });
  s.model.wait_held();

  const auto queued = s.send("POST", s.chat + "/messages", R"({"text":"second"})");
  ASSERT_EQ(queued.status, 202) << queued.body;
  EXPECT_TRUE(queued.header("rux-run-id").empty());
  const auto entry = boost::json::parse(queued.body);
  EXPECT_EQ(entry.at("position"), 0);
  EXPECT_EQ(entry.at("text"), "second");
  const std::string entry_id(entry.at("id").as_string());
  EXPECT_EQ(s.events("queued_message_added"), 1);

  s.model.release();
  poster.join();
  ASSERT_EQ(first.status, 200) << first.body;

  // The first run's end starts the waiting message under its own turn key.
  const std::string key = s.conversation_id + ":queue:" + entry_id;
  const std::string by_key = "SELECT ifnull(max(id), '') FROM jobs WHERE json_extract(body, '$.idempotency_key') = '" +
                             key + "'";
  ASSERT_TRUE(QueueServe::eventually([&] { return !s.text(by_key).empty(); }));
  const std::string second_run = s.text(by_key);
  EXPECT_EQ(s.text("SELECT ifnull(started_run_id, '') FROM conversation_queue WHERE id = '" + entry_id + "'"),
            second_run);
  EXPECT_EQ(s.events("queued_message_started"), 1);

  // Once that run has ended too, a message lined up in the free chat starts at once.
  ASSERT_TRUE(QueueServe::eventually([&] {
    return s.text("SELECT json_extract(body, '$.status') FROM jobs WHERE id = '" + second_run + "'") == "succeeded" &&
           s.count("SELECT count(*) FROM conversation_runs") == 0;
  }));
  const auto now = s.send("POST", s.chat + "/queue", R"({"text":"third"})");
  ASSERT_EQ(now.status, 201) << now.body;
  EXPECT_FALSE(now.header("rux-run-id").empty());
  const auto empty = s.send("GET", s.chat + "/queue");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_TRUE(boost::json::parse(empty.body).at("items").as_array().empty());
}

}  // namespace
}  // namespace rux::testing
