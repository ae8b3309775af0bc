// The assistant's file tools through `rux serve`: the owner uploads two text files, the
// loopback model server asks to read a window of one, and its reply links the other,
// which no tool named. The data folder is seeded with a settings file naming the model
// server and a key in the credentials file.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "core/store/conversation_store.hpp"
#include "fake_model_server.hpp"
#include "local/credential_store.hpp"
#include "local/provider_key.hpp"
#include "local/settings.hpp"
#include "records/chat_message.hpp"
#include "support/local_serve.hpp"

namespace rux::testing {
namespace {

constexpr const char* kKey = "sk-file-tools-test";

class ServeFileTools : public ::testing::Test {
 protected:
  ServeFileTools() {
    std::ofstream(folder_.path() / "settings.json") << local::settings_file_text(model_.base_url());
    local::FileStorage credentials(folder_.path() / std::string(local::kCredentialsFileName));
    EXPECT_TRUE(credentials.set(local::provider_key_account(model_.base_url()), kKey));
    served_ = std::make_unique<LocalServe>(folder_.path(), std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS"});
    session_ = owner_session(folder_);
    space_ = "/v1/organisations/" + session_.owner.organisation_id + "/spaces/" +
             sqlite::test_support::RawConnection(folder_.database()).text("SELECT id FROM workspaces LIMIT 1");
  }

  http::testing::ClientResponse send(const std::string& method, const std::string& target, std::string body,
                                     const std::string& type = "application/json") {
    std::vector<std::pair<std::string, std::string>> headers{{"authorization", "Bearer " + session_.token}};
    if (!body.empty()) headers.emplace_back("content-type", type);
    return served_->client().send(method, target, std::move(headers), std::move(body));
  }

  // Uploads a text file and waits for the relay's scan step to make it readable.
  std::string upload(const std::string& name, const std::string& text) {
    const auto created = send("POST", space_ + "/files?name=" + name, text, "application/octet-stream");
    EXPECT_EQ(created.status, 201) << created.body;
    const std::string id(boost::json::parse(created.body).at("id").as_string());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const std::string status = sqlite::test_support::RawConnection(folder_.database())
                                     .text("SELECT json_extract(body, '$.scan_status') FROM file_versions WHERE "
                                           "file_id = '" + id + "'");
      if (status == "clean") return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << name << " was never scanned";
    return id;
  }

  sqlite::test_support::ScratchFolder folder_;
  fake_model::FakeModelServer model_{kKey};
  std::unique_ptr<LocalServe> served_;
  OwnerSession session_;
  std::string space_;
};

TEST_F(ServeFileTools, TheModelReadsAWindowOfAFileAndItsReplyLinksAnother) {
  ASSERT_FALSE(session_.token.empty());
  const std::string ten = upload("ten.txt", "0123456789");
  const std::string notes = upload("notes.md", "# Notes");
  model_.push(fake_model::tool_call_reply(
      {{"t1", "read_file", {R"({"file_id":")" + ten + R"(","offset":3,"max_chars":5})"}}}));
  model_.push(fake_model::text_reply({"It says 34567; see [the notes](rux-file:" + notes + "@1)."}));

  const auto created = send("POST", space_ + "/conversations", "{}");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string conversation(boost::json::parse(created.body).at("id").as_string());
  const auto posted =
      send("POST", space_ + "/conversations/" + conversation + "/messages", R"({"text":"What does ten.txt say?"})");
  ASSERT_EQ(posted.status, 200) << posted.body;

  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const boost::json::value second = boost::json::parse(requests[1].body);
  const boost::json::value& result = second.at("messages").as_array().back().at("content").at(0);
  EXPECT_EQ(result.at("content"),
            boost::json::value(R"({"file_id":")" + ten + R"(","link":"rux-file:)" + ten +
                               R"(@1","name":"ten.txt","next_offset":8,"offset":3,"text":"<file id=\")" + ten +
                               R"(\" name=\"ten.txt\">\n34567\n</file>","truncated":true,"version":1})"));

  store::Stores stores;
  sqlite::serve_from_sqlite(stores, sqlite::test_support::open_store(folder_, SystemClock::shared()));
  const auto stored = stores.conversations->list_messages(session_.owner.organisation_id, conversation);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  const auto reply = ChatMessage::deserialize(stored->back().chat_json);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->file_links, (std::vector<FileRef>{{notes, 1, "notes.md", "/notes.md", std::nullopt}}));
  EXPECT_EQ(std::get<ToolCallPart>(reply->parts.at(0)).summary, "Read ten.txt");
}

}  // namespace
}  // namespace rux::testing
