// Changing a conversation through `rux serve`: the owner renames it and rates the
// assistant's answers; what waits for conversations with people is refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/testing/http_client.hpp"
#include "base/record_codec.hpp"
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

struct ServedConversation {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served{folder.path()};
  std::string organisation_id;
  std::string space_path;
  std::shared_ptr<sqlite::SqliteStore> database;
  store::Stores stores;

  ServedConversation() {
    sqlite::test_support::RawConnection raw(folder.database());
    organisation_id = raw.text("SELECT organisation_id FROM workspaces LIMIT 1");
    space_path = "/v1/organisations/" + organisation_id + "/spaces/" + raw.text("SELECT id FROM workspaces LIMIT 1");
    database = sqlite::test_support::open_store(folder, SystemClock::shared());
    sqlite::serve_from_sqlite(stores, database);
  }

  http::testing::ClientResponse send(const std::string& method, const std::string& target,
                                     const std::string& body = "") {
    std::vector<std::pair<std::string, std::string>> headers = {{"authorization", "Bearer " + served.key()}};
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return served.client().send(method, target, headers, body);
  }

  std::string create() {
    auto created = send("POST", space_path + "/conversations");
    EXPECT_EQ(created.status, 201) << created.body;
    return std::string(boost::json::parse(created.body).at("id").as_string());
  }

  void append(const std::string& conversation_id, const std::string& id, std::int64_t seq, std::string_view role) {
    const std::string json = R"({"id":")" + id + R"(","role":")" + std::string(role) +
                             R"(","parts":[{"type":"text","text":"hi"}],"created_at":"2027-01-15T08:00:00Z"})";
    ASSERT_TRUE(stores.conversations->append_message(organisation_id, conversation_id,
                                                     StoredMessage{id, seq, SystemClock::shared()->now(), json, "[]"}));
  }

  // The payloads of the committed events whose type ends in `suffix`, in commit order.
  template <class Payload>
  std::vector<Payload> events_of(std::string_view suffix) {
    sqlite::test_support::RawConnection raw(folder.database());
    std::vector<Payload> out;
    const std::string where = "WHERE json_extract(body, '$.subject') LIKE '%." + std::string(suffix) + "'";
    const std::int64_t n = raw.integer("SELECT count(*) FROM outbox " + where);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::string body =
          raw.text("SELECT body FROM outbox " + where + " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(i));
      auto event = read_record<OutboxEvent>(body);
      EXPECT_TRUE(event);
      if (!event) continue;
      auto envelope = events::EventEnvelope::decode(event->payload);
      EXPECT_TRUE(envelope);
      if (const auto* payload = envelope ? envelope->payload.get<Payload>() : nullptr) out.push_back(*payload);
    }
    return out;
  }
};

TEST(RuxServeConversationChanges, TheOwnerRenamesAndWhatNeedsPeopleIsRefused) {
  ServedConversation served;
  const std::string path = served.space_path + "/conversations/" + served.create();

  auto renamed = served.send("PATCH", path, R"({"title":"  Plan  "})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(boost::json::parse(renamed.body).at("title"), "Plan");
  auto updated = served.events_of<events::ConversationUpdated>("conversation.updated");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].changed_fields, std::vector<std::string>{"title"});

  // Nothing asked and the same title again change nothing and record nothing.
  for (const char* body : {"{}", R"({"title":"Plan"})"}) {
    auto unchanged = served.send("PATCH", path, body);
    EXPECT_EQ(unchanged.status, 200) << body << unchanged.body;
  }
  EXPECT_EQ(served.events_of<events::ConversationUpdated>("conversation.updated").size(), 1u);

  auto refused = served.send("PATCH", path, R"({"status":"done"})");
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(boost::json::parse(refused.body).at("error").at("message"),
            "sharing, status and assignment aren't available in this organisation yet");
  auto unknown = served.send("PATCH", path, R"({"colour":"red"})");
  EXPECT_EQ(unknown.status, 422) << unknown.body;
  EXPECT_EQ(boost::json::parse(unknown.body).at("error").at("code"), "invalid_body");
}

TEST(RuxServeConversationChanges, ARatingIsReplacedAndEveryChangeRecorded) {
  ServedConversation served;
  const std::string conversation_id = served.create();
  const std::string other_id = served.create();
  served.append(conversation_id, "m0", 0, "user");
  served.append(conversation_id, "m1", 1, "assistant");
  served.append(other_id, "o0", 0, "assistant");
  const std::string messages = served.space_path + "/conversations/" + conversation_id + "/messages/";

  EXPECT_EQ(served.send("PUT", messages + "m1/feedback", R"({"rating":"up"})").status, 204);
  EXPECT_EQ(served.send("PUT", messages + "m1/feedback", R"({"rating":"down"})").status, 204);
  auto stored = served.stores.conversation_ux->list_feedback(served.organisation_id, conversation_id,
                                                             served.stores.conversations
                                                                 ->get_conversation(served.organisation_id,
                                                                                    conversation_id)
                                                                 .value()
                                                                 .value()
                                                                 .user_id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].rating, Feedback::Down);
  auto rated = served.events_of<events::ConversationMessageRated>("conversation.message_rated");
  ASSERT_EQ(rated.size(), 2u);
  EXPECT_EQ(rated[0].rating, "up");
  EXPECT_EQ(rated[1].rating, "down");

  auto person = served.send("PUT", messages + "m0/feedback", R"({"rating":"up"})");
  EXPECT_EQ(person.status, 422) << person.body;
  EXPECT_EQ(boost::json::parse(person.body).at("error").at("message"), "only assistant messages can be rated");
  auto elsewhere = served.send("PUT", messages + "o0/feedback", R"({"rating":"up"})");
  EXPECT_EQ(elsewhere.status, 404) << elsewhere.body;
  EXPECT_EQ(boost::json::parse(elsewhere.body).at("error").at("message"), "message not found");

  // An empty body clears the rating, still with its event.
  EXPECT_EQ(served.send("PUT", messages + "m1/feedback", "{}").status, 204);
  EXPECT_TRUE(served.stores.conversation_ux
                  ->list_feedback(served.organisation_id, conversation_id, (*stored)[0].user_id)
                  .value()
                  .empty());
  EXPECT_EQ(served.events_of<events::ConversationMessageRated>("conversation.message_rated").back().rating, "");
}

}  // namespace
