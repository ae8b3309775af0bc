// The space routes as `rux serve` runs them: every route of the API behind the router,
// with the timers in the state, network threads and a loopback listener, asked over
// HTTP. Each case runs over an in-memory state and over one whose spaces, people and
// sessions live in a SQLite file.
//
// Organisation o1: `own` its owner, `adm` an admin, `mem` a member in no space and `ed`
// a member; its default space "General" (w-general, zone Europe/Berlin) has `own` as
// its admin. Organisation o2 lets only its owners and admins create spaces; `m2` is one
// of its members.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "api/http/handlers/handlers.hpp"
#include "api/http/listener.hpp"
#include "api/http/router.hpp"
#include "api/http/testing/http_client.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/events/live_hub.hpp"
#include "core/events/live_relay.hpp"
#include "core/domain/spaces/space_maintenance.hpp"
#include "core/store/storage_usage_store.hpp"
#include "api/http/body_stream.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/people_extra_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/session_record.hpp"

namespace rux::http {
namespace {

using store::sqlite::test_support::RawConnection;
using store::sqlite::test_support::ScratchFolder;

enum class BackEnd { Memory, Sqlite };

constexpr Timestamp kNow{1'800'000'000, 0};  // 2027-01-15T08:00:00Z

class SpaceRoutes : public ::testing::TestWithParam<BackEnd> {
 protected:
  SpaceRoutes() {
    state_->clock = clock_;
    state_->sleeper = sleeper_;
    state_->live_hub = std::make_shared<events::LiveHub>();
    state_->ids = std::make_shared<UuidV7Generator>(clock_, state_->random);
    state_->timers = timers_;
    state_->stores = store::Stores::in_memory(clock_, clock_);
    if (GetParam() == BackEnd::Sqlite) {
      sqlite_ = store::sqlite::test_support::open_store(folder_, clock_);
      store::sqlite::serve_from_sqlite(state_->stores, sqlite_);
    }
    add_organisation("o1", true);
    add_organisation("o2", false);
    add_user("own", "o1", UserRole::Owner);
    add_user("adm", "o1", UserRole::Admin);
    add_user("mem", "o1", UserRole::Member);
    add_user("ed", "o1", UserRole::Member);
    add_user("m2", "o2", UserRole::Member);
    WorkspaceRecord general = space("w-general", "General");
    general.is_default = true;
    general.time_zone = "Europe/Berlin";
    seed(general, {member("w-general", "own", WorkspaceRole::Admin, JoinedVia::Signup)});
  }

  ~SpaceRoutes() override {
    client_.reset();
    if (listener_) listener_->stop();
    network_->stop();
    timers_->stop();
  }

  void add_organisation(const char* id, bool members_create) {
    OrganisationRecord o;
    o.id = id;
    o.slug = id;
    o.name = id;
    o.members_create_workspaces = members_create;
    o.created_at = o.updated_at = kNow;
    ASSERT_TRUE(state_->stores.organisations->create_organisation(o, {}));
  }

  void add_user(const char* id, const char* org, UserRole role) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = org, .email = std::string(id) + "@x.io",
                                           .display_name = std::string("Person ") + id, .role = role,
                                           .identity = UserIdentity{"local", id}},
                                   kNow);
    ASSERT_TRUE(state_->stores.users->create_user(u, {}));
    sign_in(id, org);
  }

  // A new session of the person, made at the clock's time.
  void sign_in(const std::string& id, const char* org = "o1") {
    MintedSession minted = mint_local_owner_session(*state_->random, clock_->now(), id, org);
    ASSERT_TRUE(state_->stores.sessions->create_session(minted.record));
    tokens_[id] = minted.token;
  }

  static WorkspaceRecord space(std::string id, std::string name, WorkspaceStatus status = WorkspaceStatus::Active) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = std::move(id);
    w.name = std::move(name);
    w.colour = "green";
    w.status = status;
    w.revision = 1;
    w.created_by = "own";
    w.created_at = w.updated_at = kNow;
    return w;
  }
  static WorkspaceMemberRecord member(std::string space_id, std::string user, WorkspaceRole role,
                                      JoinedVia via = JoinedVia::Added, Timestamp joined = kNow) {
    return WorkspaceMemberRecord{"o1", std::move(space_id), std::move(user), role, via, std::nullopt,
                                 joined, joined, MemberType::User};
  }
  void seed(const WorkspaceRecord& w, std::vector<WorkspaceMemberRecord> members = {}) {
    auto created = state_->stores.workspaces->create_workspace(w, members, {});
    ASSERT_TRUE(created) << created.error().chain_text();
  }

  // Starts serving; called once the state is as the case wants it.
  void serve() {
    RouteTable routes;
    register_all_routes(routes);
    router_ = std::make_shared<ApiRouter>(state_, std::move(routes));
    listener_ = std::move(*Listener::start(router_, *network_, ListenerOptions{}));
    client_.emplace(listener_->port());
  }

  testing::ClientResponse send(const char* who, std::string method, std::string target, std::string body = {},
                               std::vector<std::pair<std::string, std::string>> headers = {}) {
    if (!client_) serve();
    headers.emplace_back("authorization", "Bearer " + tokens_.at(who));
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return client_->send(std::move(method), std::move(target), std::move(headers), std::move(body));
  }

  static boost::json::object json(const testing::ClientResponse& r) {
    boost::json::value v = boost::json::parse(r.body);
    return v.is_object() ? v.as_object() : boost::json::object{};
  }
  static std::string text(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string(v ? boost::json::serialize(*v) : "");
  }

  // The subjects of the events committed so far, in id order, each without its prefix.
  std::vector<std::string> event_types() {
    std::vector<std::string> out;
    std::string joined;
    if (sqlite_) {
      joined = RawConnection(*sqlite_).text(
          "SELECT group_concat(json_extract(body, '$.subject'), ' ') FROM (SELECT body FROM outbox ORDER BY id)");
    } else {
      for (const OutboxEvent& e : memory_events()) joined += (joined.empty() ? "" : " ") + e.subject;
    }
    for (std::size_t at = 0; at < joined.size();) {
      std::size_t end = joined.find(' ', at);
      if (end == std::string::npos) end = joined.size();
      out.push_back(joined.substr(at + std::string_view("rux.events.v1.").size(),
                                  end - at - std::string_view("rux.events.v1.").size()));
      at = end + 1;
    }
    return out;
  }
  std::vector<OutboxEvent> memory_events() {
    auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                               clock_->now().plus_seconds(60), std::nullopt, 1000);
    EXPECT_TRUE(page);
    return page ? page->items : std::vector<OutboxEvent>{};
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  // Timers run on the manual time, so a test moves a stream's 25 and 300 seconds.
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>(sleeper_);
  std::shared_ptr<NetworkThreads> network_ = std::make_shared<NetworkThreads>(2);
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::map<std::string, std::string> tokens_;
  std::shared_ptr<ApiRouter> router_;
  std::unique_ptr<Listener> listener_;
  std::optional<testing::HttpClient> client_;

  // --- the event stream, asked of the router in process: its body is read as it comes

  Response open_stream(const char* who, std::string_view space_id) {
    if (!client_) serve();
    auto request = Request::make("GET", "/v1/organisations/o1/spaces/" + std::string(space_id) + "/events");
    request->headers.add("authorization", "Bearer " + tokens_.at(who));
    std::promise<Response> answered;
    std::move(router_->call(*request)).deliver([&](detail::Pending::Outcome outcome) {
      answered.set_value(std::get<Response>(std::move(outcome)));
    });
    requests_.push_back(request);
    return answered.get_future().get();
  }

  // The next chunk of the body, or its end: "<finished>" (waits at most 5 s for it).
  static std::string next_chunk(BodyStream& body) {
    for (int i = 0; i < 2; ++i) {
      auto pulled = body.pull();
      if (pulled.state == BodyStream::State::Chunk) return pulled.chunk;
      if (pulled.state == BodyStream::State::Finished) return "<finished>";
      if (pulled.state == BodyStream::State::Failed) return "<failed>";
      std::mutex mu;
      std::condition_variable cv;
      bool ready = false;
      body.on_ready([&] {
        std::lock_guard lock(mu);
        ready = true;
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return ready; })) return "<nothing>";
    }
    return "<nothing>";
  }

  // What the outbox consumer does: every event committed since the last call handed to
  // the live relay.
  void relay() {
    auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard("o1"), clock_->now().plus_seconds(60),
                                                               std::nullopt, 1000);
    ASSERT_TRUE(page);
    for (const OutboxEvent& e : page->items) {
      if (!relayed_.insert(e.id).second) continue;
      ASSERT_TRUE(events::publish_live_event(*state_->live_hub, e));
    }
  }

  std::vector<std::shared_ptr<Request>> requests_;
  std::set<std::string> relayed_;
};

constexpr const char* kGeneral = "/v1/organisations/o1/spaces/w-general";

TEST_P(SpaceRoutes, GetSpace) {
  // Two organisation admins joined by themselves lately (one is gone since), one long ago.
  ASSERT_TRUE(state_->stores.workspaces->put_members(
      std::vector{member("w-general", "adm", WorkspaceRole::Editor, JoinedVia::SelfJoin, kNow.plus_seconds(-29 * 86400)),
                  member("w-general", "gone", WorkspaceRole::Admin, JoinedVia::SelfJoin, kNow.plus_seconds(-86400)),
                  member("w-general", "ed", WorkspaceRole::Viewer, JoinedVia::SelfJoin, kNow.plus_seconds(-31 * 86400))},
      {}, {}));

  const auto general = send("own", "GET", kGeneral);
  EXPECT_EQ(general.status, 200);
  EXPECT_EQ(general.header("etag"), "\"r1\"");
  EXPECT_EQ(general.body,
            R"({"auto_join":false,"colour":"green","content_access":true,"created_at":"2027-01-15T08:00:00Z",)"
            R"("created_by":"own","description":"","id":"w-general","is_default":true,"managed_by_organisation":false,)"
            R"("member_count":4,"my_role":"admin","name":"General","organisation_id":"o1","recent_admin_joins":[)"
            R"({"display_name":"","joined_at":"2027-01-14T08:00:00Z","space_role":"admin","user_id":"gone","workspace_role":"admin"},)"
            R"({"display_name":"Person adm","joined_at":"2026-12-17T08:00:00Z","space_role":"editor","user_id":"adm","workspace_role":"editor"}],)"
            R"("revision":1,"status":"active","time_zone":"Europe/Berlin","updated_at":"2027-01-15T08:00:00Z"})");

  struct Case {
    const char* who;
    std::string target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"own", "/v1/organisations/o1/spaces/w-unknown", 404,
       R"({"error":{"code":"not_found","message":"space not found"}})"},
      {"own", "/v1/organisations/o2/spaces/w-general", 404,
       R"({"error":{"code":"not_found","message":"organisation not found"}})"},
      {"mem", kGeneral, 404, R"({"error":{"code":"not_found","message":"space not found"}})"},
  };
  for (const Case& c : cases) {
    const auto r = send(c.who, "GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.who << " " << c.target;
  }
}

TEST_P(SpaceRoutes, AStoredZoneThatIsNoIanaNameShowsTheDefault) {
  WorkspaceRecord odd = space("w-odd", "Odd");
  odd.time_zone = "GMT+5";
  seed(odd, {member("w-odd", "ed", WorkspaceRole::Viewer)});
  const auto r = json(send("ed", "GET", "/v1/organisations/o1/spaces/w-odd"));
  EXPECT_EQ(text(r, "time_zone"), "Europe/Berlin");
  EXPECT_EQ(text(r, "my_role"), "viewer");
  EXPECT_EQ(text(r, "recent_admin_joins"), "[]");
}

TEST_P(SpaceRoutes, CreateSpace) {
  const auto team = send("own", "POST", "/v1/organisations/o1/spaces", R"({"name":" Team "})");
  ASSERT_EQ(team.status, 201) << team.body;
  EXPECT_EQ(team.header("etag"), "\"r1\"");
  const auto view = json(team);
  EXPECT_EQ(text(view, "name"), "Team");
  EXPECT_EQ(text(view, "colour"), "green");
  EXPECT_EQ(text(view, "description"), "");
  EXPECT_EQ(text(view, "member_count"), "1");
  EXPECT_EQ(text(view, "revision"), "1");
  EXPECT_EQ(text(view, "my_role"), "admin");
  EXPECT_EQ(text(view, "content_access"), "true");
  EXPECT_EQ(text(view, "is_default"), "false");
  EXPECT_EQ(text(view, "created_by"), "own");
  EXPECT_EQ(text(view, "id").size(), 36u);
  EXPECT_EQ(event_types(), (std::vector<std::string>{"workspace.created", "workspace_member.added"}));
  // The space is stored as answered, and reads back the same.
  const auto again = send("own", "GET", "/v1/organisations/o1/spaces/" + text(view, "id"));
  EXPECT_EQ(again.body, team.body);

  struct Case {
    const char* who;
    const char* org;
    const char* body;
    int status;
    const char* answer;  // the whole body, or the start of it
  };
  const Case cases[] = {
      {"own", "o1", R"({"name":"team"})", 409,
       R"({"error":{"code":"name_taken","message":"a space with this name already exists"}})"},
      {"own", "o1", R"({"name":"X","is_default":true})", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: )"},
      {"own", "o1", R"({"colour":"red"})", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: missing field `name`)"},
      {"own", "o1", R"({"name":"   "})", 422,
       R"({"error":{"code":"validation_failed","message":"name must not be empty","field":"name","reason":"required"}})"},
      {"own", "o1", R"({"name":"Y","colour":"Green"})", 422,
       R"({"error":{"code":"validation_failed","message":"colour must be #rrggbb or a colour token name","field":"colour","reason":"invalid_colour"}})"},
      {"own", "o2", R"({"name":"Z"})", 404, R"({"error":{"code":"not_found","message":"organisation not found"}})"},
      {"mem", "o1", R"({"name":"Z","add_creator":false})", 403,
       R"({"error":{"code":"forbidden","message":"only organisation owners and admins set auto_join or add_creator"}})"},
      {"mem", "o1", R"({"name":"Z","auto_join":true})", 403,
       R"({"error":{"code":"forbidden","message":"only organisation owners and admins set auto_join or add_creator"}})"},
      {"m2", "o2", R"({"name":"Z"})", 403,
       R"({"error":{"code":"forbidden","message":"only organisation owners and admins create spaces"}})"},
  };
  for (const Case& c : cases) {
    const auto r = send(c.who, "POST", std::string("/v1/organisations/") + c.org + "/spaces", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(r.body.starts_with(c.answer)) << c.body << "\n" << r.body;
  }
  // No refusal wrote anything.
  EXPECT_EQ(event_types().size(), 2u);

  // Members may create when the organisation lets them; an admin may leave themselves out.
  const auto by_member = json(send("mem", "POST", "/v1/organisations/o1/spaces",
                                   R"({"name":"Mine","description":null,"colour":null})"));
  EXPECT_EQ(text(by_member, "my_role"), "admin");
  EXPECT_EQ(text(by_member, "colour"), "green");
  const auto without = json(send("adm", "POST", "/v1/organisations/o1/spaces", R"({"name":"Theirs","add_creator":false,"auto_join":true})"));
  EXPECT_EQ(text(without, "member_count"), "0");
  EXPECT_EQ(text(without, "my_role"), "null");
  EXPECT_EQ(text(without, "content_access"), "false");
  EXPECT_EQ(text(without, "auto_join"), "true");
}

TEST_P(SpaceRoutes, TheFiveHundredthSpaceIsTheLast) {
  // General and 498 more: 499 stored, one of them deleted and one archived (both count).
  for (int i = 0; i < 498; ++i) {
    WorkspaceRecord w = space("w-" + std::to_string(1000 + i), "S" + std::to_string(i),
                              i == 1 ? WorkspaceStatus::Archived : WorkspaceStatus::Active);
    if (i == 0) w.deletion = WorkspaceDeletion{kNow, "own", kNow.plus_seconds(99), true};
    seed(w);
  }
  EXPECT_EQ(send("own", "POST", "/v1/organisations/o1/spaces", R"({"name":"Last"})").status, 201);
  const auto over = send("own", "POST", "/v1/organisations/o1/spaces", R"({"name":"Over"})");
  EXPECT_EQ(over.status, 409);
  EXPECT_EQ(over.body,
            R"({"error":{"code":"workspace_limit_reached","message":"an organisation can have at most 500 spaces"}})");
}

TEST_P(SpaceRoutes, ListSpaces) {
  seed(space("w-a", "Alpha"));
  seed(space("w-b", "Beta", WorkspaceStatus::Archived), {member("w-b", "ed", WorkspaceRole::Viewer)});
  WorkspaceRecord deleted = space("w-c", "Gamma");
  deleted.deletion = WorkspaceDeletion{kNow, "own", kNow.plus_seconds(99), true};
  seed(deleted, {member("w-c", "ed", WorkspaceRole::Admin)});
  seed(space("w-d", "Delta"), {member("w-d", "ed", WorkspaceRole::Editor)});

  auto ids = [&](const char* who, const std::string& query, std::string* next = nullptr) {
    const auto r = send(who, "GET", "/v1/organisations/o1/spaces" + query);
    EXPECT_EQ(r.status, 200) << query << " " << r.body;
    const auto page = json(r);
    std::string out;
    for (const auto& item : page.at("items").as_array())
      out += std::string(item.as_object().at("id").as_string()) + " ";
    if (next) *next = text(page, "next_cursor");
    EXPECT_EQ(page.contains("next_cursor"), next && !next->empty()) << query;
    return out;
  };
  std::string cursor;
  EXPECT_EQ(ids("own", "?limit=2", &cursor), "w-a w-d ");
  EXPECT_EQ(ids("own", "?limit=2&cursor=" + cursor, &cursor), "w-general ");
  EXPECT_EQ(cursor, "");
  EXPECT_EQ(ids("own", "?limit=3"), "w-a w-d w-general ");
  EXPECT_EQ(ids("adm", "?include_archived=true"), "w-a w-b w-d w-general ");
  EXPECT_EQ(ids("ed", ""), "w-d ");
  EXPECT_EQ(ids("ed", "?include_archived=true&cursor="), "w-b w-d ");
  EXPECT_EQ(ids("mem", ""), "");
  // A cursor naming a space that is gone still pages from where it was.
  std::string after_b;
  EXPECT_EQ(ids("own", "?cursor=" + std::string("eyJrIjoidy1iIn0"), &after_b), "w-d w-general ");  // {"k":"w-b"}

  // Each item is the view as the caller sees it.
  const auto mine = json(send("ed", "GET", "/v1/organisations/o1/spaces"));
  const auto& d = mine.at("items").as_array().at(0).as_object();
  EXPECT_EQ(text(d, "my_role"), "editor");
  EXPECT_EQ(text(d, "member_count"), "1");
  EXPECT_EQ(text(d, "content_access"), "true");

  struct Case {
    const char* query;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"?limit=0", 422, R"({"error":{"code":"validation_failed","message":"limit must be between 1 and 100","field":"limit"}})"},
      {"?limit=101", 422, R"({"error":{"code":"validation_failed","message":"limit must be between 1 and 100","field":"limit"}})"},
      {"?limit=-3", 422, R"({"error":{"code":"validation_failed","message":"limit must be between 1 and 100","field":"limit"}})"},
      {"?limit=abc", 400, R"({"error":{"code":"invalid_query","message":"Failed to deserialize query string: invalid value for `limit`: expected a whole number"}})"},
      {"?limit=99999999999", 400, R"({"error":{"code":"invalid_query","message":"Failed to deserialize query string: invalid value for `limit`: expected a whole number"}})"},
      {"?include_archived=yes", 400, R"({"error":{"code":"invalid_query","message":"Failed to deserialize query string: invalid value for `include_archived`: expected true or false"}})"},
      {"?cursor=eyJrIjoidy1iIn0=", 422, R"({"error":{"code":"validation_failed","message":"invalid cursor","field":"cursor"}})"},
      {"?cursor=eyJrIjoxfQ", 422, R"({"error":{"code":"validation_failed","message":"invalid cursor","field":"cursor"}})"},  // {"k":1}
      {"?cursor=!!", 422, R"({"error":{"code":"validation_failed","message":"invalid cursor","field":"cursor"}})"},
  };
  for (const Case& c : cases) {
    const auto r = send("own", "GET", std::string("/v1/organisations/o1/spaces") + c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
  EXPECT_EQ(send("own", "GET", "/v1/organisations/o2/spaces").status, 404);
}

TEST_P(SpaceRoutes, UpdateSpaceUnderItsEntityTag) {
  auto patch = [&](const char* who, const char* body, std::optional<std::string> tag = std::nullopt,
                   const char* target = kGeneral) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (tag) headers.emplace_back("if-match", *tag);
    return send(who, "PATCH", target, body, headers);
  };
  const auto changed = patch("own", R"({"colour":"#ABCDEF"})", "\"r1\"");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.header("etag"), "\"r2\"");
  EXPECT_EQ(text(json(changed), "colour"), "#abcdef");

  const auto stale = patch("own", R"({"colour":"#000000"})", "\"r1\"");
  EXPECT_EQ(stale.status, 412);
  const auto error = json(stale).at("error").as_object();
  EXPECT_EQ(text(error, "code"), "precondition_failed");
  EXPECT_EQ(text(error, "message"), "it was changed since you loaded it");
  const auto& current = error.at("details").as_object().at("current").as_object();
  EXPECT_EQ(text(current, "revision"), "2");
  EXPECT_EQ(text(current, "colour"), "#abcdef");

  // Weak and star tags match; a body that changes nothing keeps the revision.
  for (const char* tag : {"W/\"r2\"", "*", "r2"}) {
    const auto same = patch("own", R"({"colour":"#abcdef","name":" General "})", std::string(tag));
    EXPECT_EQ(same.status, 200) << tag;
    EXPECT_EQ(same.header("etag"), "\"r2\"") << tag;
  }
  EXPECT_EQ(patch("own", R"({"name":null,"auto_join":null})").header("etag"), "\"r2\"");

  // Three fields change at once: one revision, one event listing them in fixed order.
  const auto three = patch("own", R"({"time_zone":" Europe/Paris ","description":"d","name":"Main"})", "\"r2\"");
  ASSERT_EQ(three.status, 200) << three.body;
  EXPECT_EQ(three.header("etag"), "\"r3\"");
  EXPECT_EQ(text(json(three), "time_zone"), "Europe/Paris");
  EXPECT_EQ(text(json(three), "name"), "Main");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"workspace.updated", "workspace.updated"}));
  if (!sqlite_) {
    const auto events = memory_events();
    auto envelope = events::EventEnvelope::decode(events.back().payload);
    ASSERT_TRUE(envelope);
    const auto* updated = envelope->payload.get<events::WorkspaceUpdated>();
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->changed_fields, (std::vector<std::string>{"name", "description", "time_zone"}));
    EXPECT_EQ(updated->time_zone, "Europe/Paris");
  }

  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Editor)});
  WorkspaceRecord run_by_member = space("w-run", "Run");
  seed(run_by_member, {member("w-run", "mem", WorkspaceRole::Admin)});
  seed(space("w-old", "Old", WorkspaceStatus::Archived));
  struct Case {
    const char* who;
    const char* target;
    const char* body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"own", kGeneral, R"({"name":"team"})", 409,
       R"({"error":{"code":"name_taken","message":"a space with this name already exists"}})"},
      {"own", kGeneral, R"({"time_zone":"europe/paris"})", 422,
       R"({"error":{"code":"invalid_time_zone","message":"\"europe/paris\" is not an IANA time zone such as Europe/Berlin"}})"},
      {"own", kGeneral, R"({"time_zone":"GMT+5"})", 422,
       R"({"error":{"code":"invalid_time_zone","message":"\"GMT+5\" is not an IANA time zone such as Europe/Berlin"}})"},
      {"own", kGeneral, R"({"self_join":true,"name":"Fine"})", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: )"},
      {"ed", "/v1/organisations/o1/spaces/w-team", R"({"name":"Mine"})", 403,
       R"({"error":{"code":"forbidden","message":"your role in this space doesn't allow this"}})"},
      {"mem", "/v1/organisations/o1/spaces/w-run", R"({"auto_join":true})", 403,
       R"({"error":{"code":"forbidden","message":"only organisation owners and admins turn on auto_join"}})"},
      {"adm", "/v1/organisations/o1/spaces/w-old", R"({"name":"New"})", 409,
       R"({"error":{"code":"workspace_archived","message":"this space is archived and read-only"}})"},
      {"mem", kGeneral, R"({"name":"New"})", 404, R"({"error":{"code":"not_found","message":"space not found"}})"},
  };
  for (const Case& c : cases) {
    const auto r = patch(c.who, c.body, std::nullopt, c.target);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(r.body.starts_with(c.answer)) << c.body << "\n" << r.body;
  }
  // None of them wrote: both spaces keep their names and General its revision.
  EXPECT_EQ(send("own", "GET", kGeneral).header("etag"), "\"r3\"");
  EXPECT_EQ(text(json(send("ed", "GET", "/v1/organisations/o1/spaces/w-team")), "name"), "Team");
  // An organisation owner who is no member may update; a space admin may turn auto_join off.
  EXPECT_EQ(patch("own", R"({"name":"Team B"})", std::nullopt, "/v1/organisations/o1/spaces/w-team").status, 200);
  EXPECT_EQ(patch("mem", R"({"auto_join":false,"description":"ours"})", std::nullopt, "/v1/organisations/o1/spaces/w-run").status, 200);
}


TEST_P(SpaceRoutes, ArchiveAndUnarchive) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Admin)});
  const std::string team = "/v1/organisations/o1/spaces/w-team";

  const auto general = send("own", "POST", std::string(kGeneral) + "/archive");
  EXPECT_EQ(general.status, 409);
  EXPECT_EQ(general.body,
            R"({"error":{"code":"default_workspace","message":"the organisation's default space can't be archived"}})");
  EXPECT_EQ(send("ed", "POST", team + "/archive").status, 403) << "a space admin doesn't archive";

  const auto archived = json(send("own", "POST", team + "/archive"));
  EXPECT_EQ(text(archived, "status"), "archived");
  EXPECT_EQ(text(archived, "revision"), "2");
  // Archiving again writes nothing: the same revision, no second event.
  EXPECT_EQ(text(json(send("own", "POST", team + "/archive")), "revision"), "2");

  const auto patch = send("ed", "PATCH", team, R"({"description":"x"})");
  EXPECT_EQ(patch.status, 409);
  EXPECT_EQ(text(json(patch).at("error").as_object(), "code"), "workspace_archived");
  EXPECT_EQ(state_->stores.workspaces->get_workspace("o1", "w-team").value()->archived_at, kNow);

  const auto active = json(send("own", "POST", team + "/unarchive"));
  EXPECT_EQ(text(active, "status"), "active");
  EXPECT_EQ(text(active, "revision"), "3");
  EXPECT_EQ(state_->stores.workspaces->get_workspace("o1", "w-team").value()->archived_at, std::nullopt);
  EXPECT_EQ(send("ed", "PATCH", team, R"({"description":"x"})").status, 200);
  EXPECT_EQ(event_types(), (std::vector<std::string>{"workspace.archived", "workspace.unarchived", "workspace.updated"}));
}

TEST_P(SpaceRoutes, DeleteListAndRestore) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Admin)});
  WorkspaceRecord old = space("w-old", "Old", WorkspaceStatus::Archived);
  old.archived_at = kNow.plus_seconds(-86400);
  seed(old);
  const std::string team = "/v1/organisations/o1/spaces/w-team";

  struct Refusal {
    const char* who;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string code;
  };
  const Refusal refusals[] = {
      {"ed", team, {}, 403, "forbidden"},  // a space admin who is no organisation admin
      {"own", kGeneral, {}, 409, "default_workspace"},
      {"own", team, {{"if-match", "\"1\""}}, 412, "precondition_failed"},  // the bare revision
      {"own", team, {{"if-match", ""}}, 412, "precondition_failed"},
      {"own", "/v1/organisations/o1/spaces/w-none", {}, 404, "not_found"},
  };
  for (const Refusal& r : refusals) {
    const auto answer = send(r.who, "DELETE", r.target, {}, r.headers);
    EXPECT_EQ(answer.status, r.status) << r.who << " " << r.target;
    EXPECT_EQ(text(json(answer).at("error").as_object(), "code"), r.code) << r.who << " " << r.target;
  }

  const auto deleted = send("adm", "DELETE", team, {}, {{"if-match", "W/\"r1\""}});
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body,
            R"({"colour":"green","deleted_at":"2027-01-15T08:00:00Z","deleted_by":"adm","id":"w-team",)"
            R"("name":"Team","organisation_id":"o1","purge_after":"2027-02-14T08:00:00Z","status_before":"active"})");
  // A repeat, whatever its If-Match, answers the first deletion unchanged.
  clock_->set(kNow.plus_seconds(3600));
  EXPECT_EQ(send("own", "DELETE", team, {}, {{"if-match", "\"r9\""}}).body, deleted.body);

  const auto gone = send("ed", "GET", team);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":{"code":"not_found","message":"space not found"}})");
  EXPECT_EQ(text(json(send("own", "DELETE", "/v1/organisations/o1/spaces/w-old")), "status_before"), "archived");

  const auto list = json(send("own", "GET", "/v1/organisations/o1/deleted-spaces"));
  const auto& items = list.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(text(items[0].as_object(), "id"), "w-team");  // the earlier purge first
  EXPECT_EQ(text(items[1].as_object(), "id"), "w-old");
  EXPECT_EQ(send("mem", "GET", "/v1/organisations/o1/deleted-spaces").status, 403);

  const auto restored = json(send("own", "POST", "/v1/organisations/o1/deleted-spaces/w-team/restore"));
  EXPECT_EQ(text(restored, "status"), "active");
  EXPECT_EQ(text(restored, "revision"), "3");
  const auto again = send("own", "POST", "/v1/organisations/o1/deleted-spaces/w-team/restore");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, R"({"error":{"code":"not_found","message":"deleted space not found"}})");
  EXPECT_EQ(send("ed", "GET", team).status, 200);

  // The archived one comes back archived with its own archived_at; its window closes an
  // hour before its purge, to the nanosecond.
  const Timestamp old_purge = kNow.plus_seconds(3600 + 2'592'000);
  clock_->set(old_purge.plus_seconds(-3600));
  sign_in("own");
  const auto due = send("own", "POST", "/v1/organisations/o1/deleted-spaces/w-old/restore");
  EXPECT_EQ(due.status, 409);
  EXPECT_EQ(text(json(due).at("error").as_object(), "code"), "purge_due");
  clock_->set(old_purge.plus_seconds(-3600).plus_nanos(-1));
  EXPECT_EQ(text(json(send("own", "POST", "/v1/organisations/o1/deleted-spaces/w-old/restore")), "status"), "archived");
  EXPECT_EQ(state_->stores.workspaces->get_workspace("o1", "w-old").value()->archived_at, kNow.plus_seconds(-86400));

  EXPECT_EQ(event_types(),
            (std::vector<std::string>{"workspace.archived", "workspace.deleted", "workspace.deleted", "workspace.restored",
                                      "workspace.unarchived", "workspace.restored"}));
}

TEST_P(SpaceRoutes, TheDailyPassFollowsUpUntilThePurgeIsDue) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Admin)});
  ASSERT_EQ(send("own", "DELETE", "/v1/organisations/o1/spaces/w-team").status, 200);
  const Timestamp purge_after = kNow.plus_seconds(2'592'000);

  clock_->set(purge_after.plus_nanos(-1));
  EXPECT_EQ(run_workspace_maintenance(*state_), (MaintenanceReport{.followed_up = 1}));
  EXPECT_TRUE(state_->stores.workspaces->get_workspace("o1", "w-team").value());

  clock_->set(purge_after);
  sign_in("own");
  EXPECT_EQ(run_workspace_maintenance(*state_), (MaintenanceReport{.purged = 1}));
  EXPECT_FALSE(state_->stores.workspaces->get_workspace("o1", "w-team").value());
  EXPECT_FALSE(state_->stores.workspaces->get_member("o1", "w-team", "ed").value());
  EXPECT_EQ(event_types().back(), "workspace.purged");
  // The name is free again.
  EXPECT_EQ(send("own", "POST", "/v1/organisations/o1/spaces", R"({"name":"team"})").status, 201);
  EXPECT_EQ(run_workspace_maintenance(*state_), MaintenanceReport{});
}

TEST_P(SpaceRoutes, TheDailyPassSkipsASpaceRestoredMeanwhile) {
  seed(space("w-team", "Team"));
  ASSERT_EQ(send("own", "DELETE", "/v1/organisations/o1/spaces/w-team").status, 200);
  ASSERT_EQ(send("own", "POST", "/v1/organisations/o1/deleted-spaces/w-team/restore").status, 200);
  clock_->set(kNow.plus_seconds(2'592'000));
  EXPECT_EQ(run_workspace_maintenance(*state_), MaintenanceReport{});
  EXPECT_TRUE(state_->stores.workspaces->get_workspace("o1", "w-team").value());
}

TEST_P(SpaceRoutes, ListMembers) {
  seed(space("w-team", "Team"),
       {member("w-team", "ed", WorkspaceRole::Viewer), member("w-team", "own", WorkspaceRole::Admin, JoinedVia::Created),
        member("w-team", "zz-gone", WorkspaceRole::Editor)});
  const std::string members = "/v1/organisations/o1/spaces/w-team/members";

  const auto page = send("ed", "GET", members + "?limit=2");
  ASSERT_EQ(page.status, 200) << page.body;
  const auto first = json(page);
  const auto& items = first.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(boost::json::serialize(items[0]),
            R"({"display_name":"Person ed","email":"ed@x.io","joined_at":"2027-01-15T08:00:00Z","joined_via":"added",)"
            R"("member_type":"user","space_role":"viewer","user_id":"ed","user_status":"active","workspace_role":"viewer"})");
  const auto rest = json(send("ed", "GET", members + "?cursor=" + text(first, "next_cursor")));
  ASSERT_EQ(rest.at("items").as_array().size(), 1u);
  EXPECT_EQ(boost::json::serialize(rest.at("items").as_array()[0]),
            R"({"display_name":"","email":"","joined_at":"2027-01-15T08:00:00Z","joined_via":"added","member_type":"user",)"
            R"("space_role":"editor","user_id":"zz-gone","user_status":"deactivated","workspace_role":"editor"})");
  EXPECT_FALSE(rest.contains("next_cursor"));

  struct Case {
    const char* who;
    std::string query;
    int status;
  };
  const Case cases[] = {{"adm", "", 200}, {"mem", "", 404}, {"ed", "?limit=0", 422}, {"ed", "?limit=101", 422},
                        {"ed", "?limit=100", 200}, {"ed", "?limit=x", 400}, {"ed", "?cursor=%25", 422}};
  for (const Case& c : cases) EXPECT_EQ(send(c.who, "GET", members + c.query).status, c.status) << c.who << c.query;
}

TEST_P(SpaceRoutes, ListUsers) {
  const auto owner = send("mem", "GET", "/v1/organisations/o1/users?q=O");
  ASSERT_EQ(owner.status, 200) << owner.body;
  const auto found = json(owner);
  ASSERT_EQ(found.at("items").as_array().size(), 1u);
  EXPECT_EQ(text(found.at("items").as_array()[0].as_object(), "id"), "own");
  EXPECT_EQ(text(found.at("items").as_array()[0].as_object(), "locale"), "null");
  EXPECT_FALSE(found.at("items").as_array()[0].as_object().contains("avatar_url"));
  EXPECT_EQ(text(found, "next_cursor"), "null");

  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"", {"adm", "ed", "mem", "own"}},
      {"PERSON%20E", {"ed"}},  // the start of the whole name
      {"son", {}},             // inside a word
      {"ad", {"adm"}},         // the start of the address
  };
  for (const Case& c : cases) {
    const auto page = json(send("own", "GET", "/v1/organisations/o1/users?q=" + c.query));
    std::vector<std::string> ids;
    for (const auto& item : page.at("items").as_array()) ids.push_back(text(item.as_object(), "id"));
    EXPECT_EQ(ids, c.ids) << c.query;
  }

  const auto first = json(send("own", "GET", "/v1/organisations/o1/users?limit=3"));
  EXPECT_EQ(first.at("items").as_array().size(), 3u);
  const auto last = json(send("own", "GET", "/v1/organisations/o1/users?limit=3&cursor=" + text(first, "next_cursor")));
  ASSERT_EQ(last.at("items").as_array().size(), 1u);
  EXPECT_EQ(text(last.at("items").as_array()[0].as_object(), "id"), "own");
  EXPECT_EQ(text(last, "next_cursor"), "null");
  EXPECT_EQ(send("own", "GET", "/v1/organisations/o1/users?limit=0").status, 422);
  EXPECT_EQ(send("m2", "GET", "/v1/organisations/o1/users").body,
            R"({"error":{"code":"not_found","message":"organisation not found"}})");
}

TEST_P(SpaceRoutes, StorageUsage) {
  ASSERT_TRUE(state_->stores.storage_usage->add_storage_usage("o1", "b", 100, 2));
  ASSERT_TRUE(state_->stores.storage_usage->add_storage_usage("o1", "ab", -5, -1));
  ASSERT_TRUE(state_->stores.storage_usage->add_storage_usage("o1", "a", 7, 1));
  const auto usage = send("adm", "GET", "/v1/organisations/o1/storage-usage");
  EXPECT_EQ(usage.body,
            R"({"spaces":[{"space_id":"a","used_bytes":7,"versions":1,"workspace_id":"a"},)"
            R"({"space_id":"ab","used_bytes":0,"versions":0,"workspace_id":"ab"},)"
            R"({"space_id":"b","used_bytes":100,"versions":2,"workspace_id":"b"}],"used_bytes":107,)"
            R"("workspaces":[{"space_id":"a","used_bytes":7,"versions":1,"workspace_id":"a"},)"
            R"({"space_id":"ab","used_bytes":0,"versions":0,"workspace_id":"ab"},)"
            R"({"space_id":"b","used_bytes":100,"versions":2,"workspace_id":"b"}]})");
  EXPECT_EQ(send("mem", "GET", "/v1/organisations/o1/storage-usage").body,
            R"({"error":{"code":"forbidden","message":"this requires the admin or owner role"}})");
  EXPECT_EQ(send("own", "GET", "/v1/organisations/o2/storage-usage").status, 404);
  EXPECT_EQ(send("own", "GET", "/v1/organisations/o2/deleted-spaces").status, 404);
}

TEST_P(SpaceRoutes, AStreamHearsItsSpaceBeatsWhenQuietAndIsRevokedByTheDeletion) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Editor)});
  const Response opened = open_stream("ed", "w-team");
  ASSERT_EQ(opened.status, 200);
  EXPECT_EQ(opened.headers.find("content-type"), "text/event-stream");
  EXPECT_EQ(opened.headers.find("cache-control"), "no-cache");
  ASSERT_TRUE(opened.stream);
  BodyStream& body = *opened.stream;

  ASSERT_EQ(send("own", "PATCH", "/v1/organisations/o1/spaces/w-team", R"({"name":"Team 2"})").status, 200);
  relay();
  EXPECT_EQ(next_chunk(body), "event: workspace\ndata: {}\n\n");
  state_->live_hub->publish_space("o1", "w-team", {{.resource = "entries", .folder_ids = std::vector<std::string>{"d1"}}});
  state_->live_hub->publish_space("o1", "w-other", {{.resource = "entries"}});
  EXPECT_EQ(next_chunk(body), "event: entries\ndata: {\"parent_ids\":[\"d1\"]}\n\n");

  sleeper_->advance(std::chrono::seconds(24));
  state_->live_hub->publish_space_name("o1", "w-team", "runs");
  EXPECT_EQ(next_chunk(body), "event: runs\ndata: {}\n\n");
  sleeper_->advance(std::chrono::seconds(24));  // 48 s open, 24 s quiet
  sleeper_->advance(std::chrono::seconds(1));
  EXPECT_EQ(next_chunk(body), ":\n\n");

  ASSERT_EQ(send("own", "DELETE", "/v1/organisations/o1/spaces/w-team").status, 200);
  relay();
  EXPECT_EQ(next_chunk(body), "event: revoked\ndata: {}\n\n");
  EXPECT_EQ(next_chunk(body), "<finished>");
}

TEST_P(SpaceRoutes, TheRecheckRevokesADeactivatedMember) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Editor)});
  const Response opened = open_stream("ed", "w-team");
  ASSERT_EQ(opened.status, 200);
  // Still a member: only the person's status changes.
  const UserRecord before = state_->stores.users->get_user("o1", "ed").value().value();
  UserRecord after = before;
  after.status = UserStatus::Deactivated;
  ASSERT_TRUE(state_->stores.users->update_user(before, after, {}));

  state_->live_hub->publish_space_name("o1", "w-team", "entries");
  EXPECT_EQ(next_chunk(*opened.stream), "event: entries\ndata: {}\n\n");  // no re-check for these
  sleeper_->advance(std::chrono::seconds(299));
  EXPECT_EQ(next_chunk(*opened.stream), ":\n\n");
  sleeper_->advance(std::chrono::seconds(1));
  EXPECT_EQ(next_chunk(*opened.stream), "event: revoked\ndata: {}\n\n");
  EXPECT_EQ(next_chunk(*opened.stream), "<finished>");
}

TEST_P(SpaceRoutes, AStreamRefusedBeforeItStarts) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Editor)});
  const auto outsider = open_stream("mem", "w-team");
  EXPECT_EQ(outsider.status, 404);
  EXPECT_EQ(open_stream("adm", "w-team").body,
            R"({"error":{"code":"workspace_content_restricted","message":"join this space to see its files and chats"}})");
  state_->live_hub.reset();
  const auto polling = open_stream("ed", "w-team");
  EXPECT_EQ(polling.status, 503);
  EXPECT_EQ(polling.body,
            R"({"error":{"code":"live_unavailable","message":"live updates are not available; poll instead"}})");
}

TEST_P(SpaceRoutes, AStreamThatFallsBehindEnds) {
  seed(space("w-team", "Team"), {member("w-team", "ed", WorkspaceRole::Editor)});
  const Response opened = open_stream("ed", "w-team");
  ASSERT_EQ(opened.status, 200);
  // Nobody reads the body: it fills, and the stream ends after what it holds.
  for (int i = 0; i < 200; ++i) state_->live_hub->publish_space_name("o1", "w-team", "entries");
  // The pump runs on the timers' thread: let it fill the body before anything is read,
  // or a fast reader would keep up with it on a slow machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!opened.stream->ended() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(opened.stream->ended());
  std::string last;
  int frames = 0;
  for (;;) {
    last = next_chunk(*opened.stream);
    if (last == "<finished>" || last == "<nothing>") break;
    ++frames;
  }
  EXPECT_EQ(last, "<finished>");
  EXPECT_LT(frames, 200);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SpaceRoutes, ::testing::Values(BackEnd::Memory, BackEnd::Sqlite),
                         [](const auto& info) { return info.param == BackEnd::Memory ? "Memory" : "Sqlite"; });

}  // namespace
}  // namespace rux::http
