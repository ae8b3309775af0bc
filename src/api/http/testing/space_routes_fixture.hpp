// Route tests over the spaces of organisation o1, run once over an in-memory state and
// once over one whose spaces, people, sessions and files live in a SQLite file (the
// space graph is always in memory). A test's fixture adds the people (each with a
// session), the spaces with their members and the connections between spaces it works
// on. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http/testing/route_call.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/session_record.hpp"

namespace rux::http::testing {

enum class BackEnd { Memory, Sqlite };

class SpaceRoutesFixture : public ::testing::TestWithParam<BackEnd> {
 public:
  // The clock stands here until a test moves it.
  static constexpr Timestamp kNow{1'800'000'000, 0};  // 2027-01-15T08:00:00Z

 protected:
  SpaceRoutesFixture() {
    state_->clock = clock_;
    state_->sleeper = std::make_shared<ManualSleeper>();
    state_->ids = std::make_shared<UuidV7Generator>(clock_, state_->random);
    state_->timers = timers_;
    state_->stores = store::Stores::in_memory(clock_, clock_);
    if (GetParam() == BackEnd::Sqlite) {
      sqlite_ = store::sqlite::test_support::open_store(folder_, clock_);
      store::sqlite::serve_from_sqlite(state_->stores, sqlite_);
    }
    OrganisationRecord o;
    o.id = o.slug = o.name = "o1";
    o.created_at = o.updated_at = kNow;
    EXPECT_TRUE(state_->stores.organisations->create_organisation(o, {}));
  }
  ~SpaceRoutesFixture() override { timers_->stop(); }

  // A person of o1 named by `id`, with a session whose token `call` sends for them.
  void add_user(const char* id, UserRole role) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "o1", .email = std::string(id) + "@x.io",
                                           .display_name = id, .role = role, .identity = UserIdentity{"local", id}},
                                   kNow);
    ASSERT_TRUE(state_->stores.users->create_user(u, {}));
    MintedSession minted = mint_local_owner_session(*state_->random, kNow, id, "o1");
    ASSERT_TRUE(state_->stores.sessions->create_session(minted.record));
    tokens_[id] = minted.token;
  }
  // A space created by `own`, with its members added directly.
  void add_space(const char* id, const char* name, std::vector<std::pair<const char*, WorkspaceRole>> members) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = id;
    w.name = name;
    w.revision = 1;
    w.created_by = "own";
    w.created_at = w.updated_at = kNow;
    std::vector<WorkspaceMemberRecord> rows;
    for (const auto& [user, role] : members)
      rows.push_back({"o1", id, user, role, JoinedVia::Added, std::nullopt, kNow, kNow, MemberType::User});
    ASSERT_TRUE(state_->stores.workspaces->create_workspace(w, rows, {}));
  }
  // An active connection through which `from` reaches `to`.
  void connect(const char* from, const char* to, ConnectionPermission permission) {
    store::WorkspaceConnection c;
    c.organisation_id = "o1";
    c.from_workspace_id = from;
    c.to_workspace_id = to;
    c.permission = permission;
    c.state = store::ConnectionState::Active;
    EXPECT_FALSE(*state_->stores.workspace_graph->create_connection(c, {}));
  }

  // A request as `who`, with their session's bearer after `headers`.
  Called call(const char* who, std::string_view method, const std::string& target,
              std::optional<std::string> body = std::nullopt,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + tokens_.at(who));
    return call_route(borrowed(*state_), method, target, std::move(body), std::move(headers));
  }
  // "<status> " and, for an error, "<code>: <message>".
  static std::string error_of(const Called& c) {
    return std::to_string(c.status) + " " + (c.status < 300 ? "" : c.error());
  }
  // The event types committed so far, in order.
  std::vector<std::string> event_types() {
    auto page = state_->stores.outbox->list_unpublished_outbox(events::event_shard("o1"), kNow.plus_seconds(60),
                                                               std::nullopt, 1000);
    std::vector<std::string> out;
    if (!page) return out;
    for (const auto& e : page->items) out.push_back(e.subject.substr(std::string_view("rux.events.v1.").size()));
    return out;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::map<std::string, std::string> tokens_;
};

}  // namespace rux::http::testing
