// The typed handler form, end to end: test routes in that form (a read with a principal,
// a write with a body, a cursor-paged list, a delete, a route open to everyone) behind
// the router as `rux serve` runs it (every route of the API, the timers in the state,
// network threads and a loopback listener), asked over HTTP.
#include "api/http/handler.hpp"

#include <gtest/gtest.h>

#include "api/http/layers/principal_layers.hpp"
#include "api/http/listener.hpp"
#include "api/http/router.hpp"
#include "api/http/testing/http_client.hpp"
#include "base/record_codec_impl.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"

namespace rux::http {

// Described records of the test routes. Their keys are declared out of byte order, so
// the ascending order of the answers is the writer's doing.
struct OrgPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<OrgPath>) {
  return codec::record("OrgPath", codec::field("organisation_id", &OrgPath::organisation_id));
}

struct NotePath {
  std::string organisation_id;
  std::string note_id;
};
constexpr auto describe(codec::Tag<NotePath>) {
  return codec::record("NotePath", codec::field("organisation_id", &NotePath::organisation_id),
                       codec::field("note_id", &NotePath::note_id));
}

struct Me {
  std::string user_id;
  std::string organisation_id;
  std::string workspace_role;
  bool admin = false;
};
constexpr auto describe(codec::Tag<Me>) {
  return codec::record("Me", codec::field("user_id", &Me::user_id), codec::field("organisation_id", &Me::organisation_id),
                       codec::field("workspace_role", &Me::workspace_role), codec::field("admin", &Me::admin));
}

struct NewNote {
  std::string title;
  std::string workspace_id;
  std::vector<std::string> tags;
};
constexpr auto describe(codec::Tag<NewNote>) {
  return codec::record("NewNote", codec::field("title", &NewNote::title),
                       codec::field("workspace_id", &NewNote::workspace_id),
                       codec::field("tags", &NewNote::tags).defaulted());
}

struct Note {
  std::string title;
  std::string id;
  std::string workspace_id;
  std::vector<std::string> tags;
};
constexpr auto describe(codec::Tag<Note>) {
  return codec::record("Note", codec::field("title", &Note::title), codec::field("id", &Note::id),
                       codec::field("workspace_id", &Note::workspace_id), codec::field("tags", &Note::tags));
}

struct PageQuery {
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
};
constexpr auto describe(codec::Tag<PageQuery>) {
  return codec::record("PageQuery", codec::field("cursor", &PageQuery::cursor), codec::field("limit", &PageQuery::limit));
}

struct NotePage {
  std::vector<Note> items;
  std::optional<std::string> next_cursor;
};
constexpr auto describe(codec::Tag<NotePage>) {
  return codec::record("NotePage", codec::field("next_cursor", &NotePage::next_cursor),
                       codec::field("items", &NotePage::items));
}

struct OutcomePath {
  std::string outcome;
};
constexpr auto describe(codec::Tag<OutcomePath>) {
  return codec::record("OutcomePath", codec::field("outcome", &OutcomePath::outcome));
}

struct Done {
  bool done = true;
};
constexpr auto describe(codec::Tag<Done>) { return codec::record("Done", codec::field("done", &Done::done)); }

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::OrgPath)
RUX_RECORD_CODEC(rux::http::NotePath)
RUX_RECORD_CODEC(rux::http::Me)
RUX_RECORD_CODEC(rux::http::NewNote)
RUX_RECORD_CODEC(rux::http::Note)
RUX_RECORD_CODEC(rux::http::PageQuery)
RUX_RECORD_CODEC(rux::http::NotePage)
RUX_RECORD_CODEC(rux::http::OutcomePath)
RUX_RECORD_CODEC(rux::http::Done)

namespace rux::http {
namespace {

using testing::HttpClient;

// The notes every list pages through, in id order.
const std::vector<Note> kNotes = {
    {"alpha", "n1", "s1", {}}, {"beta", "n2", "s1", {"x"}}, {"gamma", "n3", "s2", {}},
    {"delta", "n4", "s2", {}}, {"omega", "n5", "s1", {}},
};

Result<Me> get_me(const AppState&, const Principal& caller, const Path<OrgPath>& path) {
  return Me{.user_id = caller.user_id(), .organisation_id = path->organisation_id, .workspace_role = "member",
            .admin = false};
}

Result<Reply<Note>> create_note(const AppState&, const Principal&, Path<OrgPath> path, Body<NewNote> body) {
  if (body->title.empty())
    return std::unexpected(AppError::make(422, "validation_failed", "a note needs a title").with_field("title"));
  Reply<Note> reply{.status = 201, .headers = {}, .body = {body->title, "n-new", body->workspace_id, body->tags}};
  reply.headers.set("location", "/v1/test/organisations/" + path->organisation_id + "/notes/n-new");
  return reply;
}

// Notes after the exclusive cursor, `limit` (default 2) of them; the next cursor is the
// last note's id when more follow.
Result<NotePage> list_notes(const AppState&, const Principal&, Query<PageQuery> query) {
  std::size_t limit = 2;
  if (query->limit) {
    const std::string& text = *query->limit;
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
      return std::unexpected(AppError::make(400, "invalid_query", "limit must be a number up to 999"));
    limit = std::stoul(text);
  }
  NotePage page;
  for (const Note& note : kNotes) {
    if (query->cursor && note.id <= *query->cursor) continue;
    if (page.items.size() == limit) {
      page.next_cursor = page.items.back().id;
      break;
    }
    page.items.push_back(note);
  }
  return page;
}

Result<void> delete_note(const AppState&, const Principal&, Path<NotePath> path) {
  if (path->note_id == "missing") return std::unexpected(AppError::not_found("note"));
  return {};
}

// A body made while it is sent: here two events, already queued.
Result<Stream> note_events(const AppState&, const Principal&, Path<OrgPath>) {
  auto body = std::make_shared<BodyStream>();
  body->push("data: n1\n\n");
  body->push("data: n2\n\n");
  body->finish();
  Stream stream{.status = 200, .headers = {}, .body = std::move(body)};
  stream.headers.set("content-type", "text/event-stream");
  return stream;
}

// A route open to everyone, failing as its path says.
Result<Done> public_outcome(const AppState&, Path<OutcomePath> path) {
  const std::string& o = path->outcome;
  if (o == "ok") return Done{};
  if (o == "missing") return std::unexpected(AppError::not_found("organisation"));
  if (o == "down") return std::unexpected(AppError::make(409, "unavailable", "the store is busy"));
  return std::unexpected(AppError::make(409, "conflict", "a store conflict"));
}

void add_test_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/v1/test/organisations/{organisation_id}/me", .operation_id = "testMe",
             .key_scope = "any_key"},
            get_me);
  add_route(routes,
            {.method = "POST", .path = "/v1/test/organisations/{organisation_id}/notes", .operation_id = "testCreate",
             .key_scope = "any_key", .statuses = {201, 422}},
            create_note);
  add_route(routes,
            {.method = "GET", .path = "/v1/test/organisations/{organisation_id}/notes", .operation_id = "testList",
             .key_scope = "any_key"},
            list_notes);
  add_route(routes,
            {.method = "DELETE", .path = "/v1/test/organisations/{organisation_id}/notes/{note_id}",
             .operation_id = "testDelete", .key_scope = "any_key"},
            delete_note);
  add_route(routes,
            {.method = "GET", .path = "/v1/test/organisations/{organisation_id}/notes/events",
             .operation_id = "testEvents", .key_scope = "any_key"},
            note_events);
  add_route(routes,
            {.method = "GET", .path = "/v1/test/public/{outcome}", .operation_id = "testPublic",
             .key_scope = "public", .statuses = {200, 404}, .narrow_errors = true},
            public_outcome);
}

// Every well-formed key is the key of service identity `svc` of organisation o1.
struct FakeKeys final : ApiKeyVerifier {
  Result<KeyPrincipal> verify(std::string_view, const Request&) const override {
    KeyPrincipal key{.api_key_id = "KKKKKKKKKKKK", .scopes = {}, .scim_token = false, .principal = {}};
    key.principal.user.id = "svc";
    key.principal.user.organisation_id = "o1";
    return key;
  }
};

std::string make_key() {
  std::string first63 = "rux_sk_" + std::string(12, 'K') + "_" + std::string(43, 'a');
  return first63 + api_key_checksum(first63);
}

class TypedHandlerTest : public ::testing::Test {
 protected:
  TypedHandlerTest() {
    state_->timers = timers_;
    RouteTable routes;
    register_all_routes(routes);
    add_test_routes(routes);
    auto router = std::make_shared<ApiRouter>(state_, std::move(routes),
                                              CredentialVerifiers{std::make_shared<FakeKeys>(), nullptr});
    listener_ = std::move(*Listener::start(router, *network_, ListenerOptions{}));
    client_.emplace(listener_->port());
  }
  ~TypedHandlerTest() override {
    client_.reset();
    listener_->stop();
    network_->stop();
    timers_->stop();
  }

  testing::ClientResponse send(std::string method, std::string target, std::string body = {},
                               std::string content_type = "application/json") {
    std::vector<std::pair<std::string, std::string>> headers = {{"authorization", "Bearer " + make_key()}};
    if (!body.empty()) headers.emplace_back("content-type", content_type);
    return client_->send(std::move(method), std::move(target), std::move(headers), std::move(body));
  }

  std::shared_ptr<NetworkThreads> network_ = std::make_shared<NetworkThreads>(2);
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::unique_ptr<Listener> listener_;
  std::optional<HttpClient> client_;
};

TEST_F(TypedHandlerTest, ReadWithAPrincipalAnswersKeysInAscendingOrderWithAliases) {
  const auto me = send("GET", "/v1/test/organisations/o1/me");
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.header("content-type"), "application/json");
  EXPECT_EQ(me.body,
            R"({"admin":false,"organisation_id":"o1","space_role":"member","user_id":"svc","workspace_role":"member"})");
  // The caller's check comes before the handler: another organisation's route, no key.
  const auto other = send("GET", "/v1/test/organisations/o2/me");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, R"({"error":{"code":"not_found","message":"organisation not found"}})");
  const auto anonymous = client_->send("GET", "/v1/test/organisations/o1/me");
  EXPECT_EQ(anonymous.status, 401);
}

TEST_F(TypedHandlerTest, WriteReadsItsBodyOrAnswersTheRefusal) {
  struct Case {
    const char* body;
    const char* content_type;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"title":"a","space_id":"s9","tags":["t"]})", "application/json", 201,
       R"({"id":"n-new","space_id":"s9","tags":["t"],"title":"a","workspace_id":"s9"})"},
      {R"({"title":"a","workspace_id":"s1","space_id":"s9"})", "application/json", 201,
       R"({"id":"n-new","space_id":"s9","tags":[],"title":"a","workspace_id":"s9"})"},
      {R"(["a","s1"])", "application/json", 201,
       R"({"id":"n-new","space_id":"s1","tags":[],"title":"a","workspace_id":"s1"})"},
      {R"({"title":"a"})", "application/json", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: missing field `workspace_id`"}})"},
      {R"({"title":"a","space_id":"s1"})", "text/plain", 415,
       R"({"error":{"code":"invalid_body","message":"Expected request with `Content-Type: application/json`"}})"},
      {R"({"title":"","space_id":"s1"})", "application/json", 422,
       R"({"error":{"code":"validation_failed","message":"a note needs a title","field":"title"}})"},
  };
  for (const auto& c : cases) {
    const auto r = send("POST", "/v1/test/organisations/o1/notes", c.body, c.content_type);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
    if (c.status == 201) {
      EXPECT_EQ(r.header("location"), "/v1/test/organisations/o1/notes/n-new");
    }
  }
  const auto broken = send("POST", "/v1/test/organisations/o1/notes", "{\"title\":", "application/json");
  EXPECT_EQ(broken.status, 400);
  EXPECT_TRUE(broken.body.starts_with(
      R"({"error":{"code":"invalid_body","message":"Failed to parse the request body as JSON: )"))
      << broken.body;
}

TEST_F(TypedHandlerTest, ListPagesByCursor) {
  const std::pair<const char*, const char*> pages[] = {
      {"", R"({"items":[{"id":"n1","space_id":"s1","tags":[],"title":"alpha","workspace_id":"s1"},)"
           R"({"id":"n2","space_id":"s1","tags":["x"],"title":"beta","workspace_id":"s1"}],"next_cursor":"n2"})"},
      {"?cursor=n2&limit=1",
       R"({"items":[{"id":"n3","space_id":"s2","tags":[],"title":"gamma","workspace_id":"s2"}],"next_cursor":"n3"})"},
      {"?cursor=n4", R"({"items":[{"id":"n5","space_id":"s1","tags":[],"title":"omega","workspace_id":"s1"}],"next_cursor":null})"},
      {"?cursor=n5", R"({"items":[],"next_cursor":null})"},
      {"?limit=x", R"({"error":{"code":"invalid_query","message":"limit must be a number up to 999"}})"},
      {"?limit=1&limit=2",
       R"({"error":{"code":"invalid_query","message":"Failed to deserialize query string: duplicate field `limit`"}})"},
  };
  for (const auto& [query, answer] : pages) {
    const auto r = send("GET", std::string("/v1/test/organisations/o1/notes") + query);
    EXPECT_EQ(r.status, std::string_view(answer).starts_with(R"({"error")") ? 400 : 200) << query;
    EXPECT_EQ(r.body, answer) << query;
  }
}

TEST_F(TypedHandlerTest, StreamedAnswer) {
  const auto events = send("GET", "/v1/test/organisations/o1/notes/events");
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(events.header("content-type"), "text/event-stream");
  EXPECT_EQ(events.body, "data: n1\n\ndata: n2\n\n");
}

TEST_F(TypedHandlerTest, EmptyAnswerAndHandlerErrors) {
  const auto gone = send("DELETE", "/v1/test/organisations/o1/notes/n1");
  EXPECT_EQ(gone.status, 204);
  EXPECT_EQ(gone.body, "");
  const auto missing = send("DELETE", "/v1/test/organisations/o1/notes/missing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":{"code":"not_found","message":"note not found"}})");
}

// A route open to everyone shows only its documented statuses: `unavailable` as 503 with
// Retry-After whatever its status, a documented status as it is, anything else as 500,
// always with the error's own body.
TEST_F(TypedHandlerTest, NarrowRoutesShowOnlyTheirDocumentedStatuses) {
  struct Case {
    const char* outcome;
    int status;
    const char* retry_after;
    const char* code;
  };
  const Case cases[] = {
      {"ok", 200, "", nullptr},
      {"missing", 404, "", "not_found"},
      {"down", 503, "2", "unavailable"},
      {"conflict", 500, "", "conflict"},
  };
  for (const auto& c : cases) {
    const auto r = client_->send("GET", std::string("/v1/test/public/") + c.outcome);
    EXPECT_EQ(r.status, c.status) << c.outcome;
    EXPECT_EQ(r.header("retry-after"), c.retry_after) << c.outcome;
    if (c.code) {
      EXPECT_TRUE(r.body.starts_with(std::string(R"({"error":{"code":")") + c.code + "\"")) << r.body;
    } else {
      EXPECT_EQ(r.body, R"({"done":true})");
    }
  }
}

TEST(TypedHandlerDeathTest, AHandlerReadingAPathParameterTheTemplateLacksStopsTheProgram) {
  RouteTable routes;
  EXPECT_DEATH(add_route(routes, {.method = "DELETE", .path = "/v1/test/organisations/{organisation_id}/notes/{id}"},
                         delete_note),
               "path parameter \\{note_id\\}");
}

}  // namespace
}  // namespace rux::http
