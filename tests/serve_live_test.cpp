// Following and deleting a conversation through `rux serve`.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/testing/http_client.hpp"
#include "base/record_codec.hpp"
#include "core/blob/fs_blob_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"
#include "support/local_serve.hpp"

using namespace rux;
using namespace rux::testing;
namespace sqlite = rux::store::sqlite;

namespace {

constexpr std::string_view kHarnessFile = "session.jsonl";

// One rux serve with the owner's session and a chat of the owner's in the default space.
struct ServedChat {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served{folder.path()};
  OwnerSession session = owner_session(folder);
  std::string space_path;
  std::string conversation_id;
  std::shared_ptr<sqlite::SqliteStore> database;
  store::Stores stores;

  ServedChat() {
    const std::string space_id =
        sqlite::test_support::RawConnection(folder.database()).text("SELECT id FROM workspaces LIMIT 1");
    space_path = "/v1/organisations/" + session.owner.organisation_id + "/spaces/" + space_id;
    auto created = send("POST", space_path + "/conversations");
    EXPECT_EQ(created.status, 201) << created.body;
    conversation_id = std::string(boost::json::parse(created.body).at("id").as_string());
    database = sqlite::test_support::open_store(folder, SystemClock::shared());
    sqlite::serve_from_sqlite(stores, database);
  }

  http::testing::ClientResponse send(const std::string& method, const std::string& target) {
    return served.client().send(method, target, {{"authorization", "Bearer " + session.token}}, "");
  }
  std::string conversation_path() const { return space_path + "/conversations/" + conversation_id; }
  const std::string& org() const { return session.owner.organisation_id; }

  // Two messages, a kept version, a rating, a waiting message and a harness file.
  void fill() {
    const Timestamp now = SystemClock::shared()->now();
    for (int seq = 0; seq < 2; ++seq) {
      const std::string id = "m" + std::to_string(seq);
      const std::string json = R"({"id":")" + id +
                               R"(","role":"user","parts":[{"type":"text","text":"hi"}],"created_at":"2027-01-15T08:00:00Z"})";
      ASSERT_TRUE(stores.conversations->append_message(org(), conversation_id, StoredMessage{id, seq, now, json, "[]"}));
    }
    auto c = stores.conversations->get_conversation(org(), conversation_id).value().value();
    c.message_count = 2;
    ASSERT_TRUE(stores.conversations->put_conversation(c));
    store::ForkChanges forks;
    forks.written_forks = {ForkRecord{1, 1, false, std::string(R"({"messages":[],"forks":[]})"), now},
                           ForkRecord{1, 2, true, std::nullopt, now}};
    ASSERT_TRUE(stores.conversation_ux->apply_fork_changes(org(), conversation_id, forks, {}));
    ASSERT_TRUE(stores.conversation_ux->put_feedback(
        org(), conversation_id, FeedbackRecord{"m1", session.owner.id, Feedback::Up, now}, {}));
    QueuedMessageRecord queued;
    queued.id = "q1";
    queued.organisation_id = org();
    queued.conversation_id = conversation_id;
    queued.author_id = session.owner.id;
    queued.text = "next";
    queued.created_at = queued.updated_at = now;
    ASSERT_TRUE(stores.conversation_ux->put_queued_message(queued, {}).value());
    auto blobs = blob::FsBlobStore::open(folder.path() / "blobs");
    ASSERT_TRUE(blobs);
    ASSERT_TRUE((*blobs)->put(harness_key(), blob::body_of_bytes("{}"), std::nullopt));
  }

  std::string harness_key() const {
    return "agent-sessions/orgs/" + org() + "/" + conversation_id + "/" + std::string(kHarnessFile);
  }
  bool harness_file_kept() const {
    return std::filesystem::exists(folder.path() / "blobs" / "agent-sessions" / "orgs" / org() / conversation_id /
                                   kHarnessFile);
  }

  // The message counts of the conversation.deleted events committed so far.
  std::vector<std::uint32_t> deleted_counts() {
    sqlite::test_support::RawConnection raw(folder.database());
    std::vector<std::uint32_t> counts;
    const std::int64_t n = raw.integer(
        "SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') LIKE '%.conversation.deleted'");
    if (n == 0) return counts;
    const std::string body =
        raw.text("SELECT body FROM outbox WHERE json_extract(body, '$.subject') LIKE '%.conversation.deleted'");
    auto event = read_record<OutboxEvent>(body);
    EXPECT_TRUE(event);
    if (!event) return counts;
    auto envelope = events::EventEnvelope::decode(event->payload);
    EXPECT_TRUE(envelope);
    if (const auto* deleted = envelope ? envelope->payload.get<events::ConversationDeleted>() : nullptr)
      counts.push_back(deleted->message_count);
    EXPECT_EQ(n, 1);
    return counts;
  }
};

TEST(RuxServeLive, DeletingAnIdleChatRemovesItEverywhereWithOneEvent) {
  ServedChat chat;
  ASSERT_FALSE(chat.conversation_id.empty());
  chat.fill();
  ASSERT_TRUE(chat.harness_file_kept());

  auto deleted = chat.send("DELETE", chat.conversation_path());
  ASSERT_EQ(deleted.status, 204) << deleted.body;
  EXPECT_FALSE(chat.stores.conversations->get_conversation(chat.org(), chat.conversation_id).value());
  EXPECT_TRUE(chat.stores.conversations->list_messages(chat.org(), chat.conversation_id).value().empty());
  EXPECT_TRUE(chat.stores.conversation_ux->list_forks(chat.org(), chat.conversation_id).value().empty());
  EXPECT_TRUE(
      chat.stores.conversation_ux->list_feedback(chat.org(), chat.conversation_id, chat.session.owner.id).value().empty());
  EXPECT_TRUE(chat.stores.conversation_ux->list_queue(chat.org(), chat.conversation_id).value().entries.empty());
  EXPECT_FALSE(chat.harness_file_kept());
  EXPECT_EQ(chat.deleted_counts(), (std::vector<std::uint32_t>{2}));

  EXPECT_EQ(chat.send("DELETE", chat.conversation_path()).status, 404);
}

TEST(RuxServeLive, WhileTheAssistantAnswersTheDeletionIsRefusedAndNothingGoes) {
  ServedChat chat;
  ASSERT_FALSE(chat.conversation_id.empty());
  chat.fill();
  // A turn holds the conversation: a claim made just now, alive for 30 s.
  ASSERT_FALSE(chat.stores.conversations
                   ->start_run(chat.org(), chat.conversation_id,
                               store::StoredClaim{"turn-1", std::nullopt, SystemClock::shared()->now()})
                   .value());
  const auto started = std::chrono::steady_clock::now();
  auto refused = chat.send("DELETE", chat.conversation_path());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(boost::json::parse(refused.body).at("error").at("code").as_string(), "run_in_progress");
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(chat.stores.conversations->get_conversation(chat.org(), chat.conversation_id).value());
  EXPECT_EQ(chat.stores.conversations->list_messages(chat.org(), chat.conversation_id).value().size(), 2u);
  EXPECT_TRUE(chat.harness_file_kept());
  EXPECT_TRUE(chat.deleted_counts().empty());
}

TEST(RuxServeLive, TheLiveStreamWaitsForConversationsWithPeople) {
  ServedChat chat;
  ASSERT_FALSE(chat.conversation_id.empty());
  auto answer = chat.send("GET", chat.conversation_path() + "/events");
  ASSERT_EQ(answer.status, 404) << answer.body;
  EXPECT_EQ(boost::json::parse(answer.body).at("error").at("message").as_string(), "conversation people not found");
}

}  // namespace
