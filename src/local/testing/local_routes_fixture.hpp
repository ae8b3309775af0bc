// Route tests as the desktop serves them: every route behind the router, over stores
// kept in a SQLite file and seeded as the Local start-up seeds them (the organisation
// `local`, its owner with a session of their own, its default space). A test's fixture
// finishes the state (a job queue, a sleeper) before it seeds. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/http/testing/route_call.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/desktop_defaults.hpp"
#include "local/local_seed.hpp"
#include "records/session_record.hpp"

namespace rux::local::testing {

class LocalRoutesFixture : public ::testing::Test {
 public:
  // The clock stands here until a test moves it.
  static constexpr Timestamp kNow{1'800'000'000, 0};  // 2027-01-15T08:00:00Z

 protected:
  // With `timers_on_test_time` the state's timers wait on `sleeper_`, so a test moves
  // them along; else they run on real time.
  explicit LocalRoutesFixture(bool timers_on_test_time = false)
      : timers_(timers_on_test_time ? std::make_shared<TimerQueue>(sleeper_) : std::make_shared<TimerQueue>()) {
    state_.config = std::make_shared<const ServiceConfig>(desktop_service_config());
    state_.clock = clock_;
    state_.ids = std::make_shared<UuidV7Generator>(clock_, state_.random);
    state_.timers = timers_;
    state_.stores = store::Stores::in_memory(clock_, clock_);
    sqlite_ = store::sqlite::test_support::open_store(folder_, clock_);
    store::sqlite::serve_from_sqlite(state_.stores, sqlite_);
  }
  ~LocalRoutesFixture() override { timers_->stop(); }

  // Jobs go to a queue on `transport_`.
  void start_job_queue() {
    state_.job_queue = std::make_shared<jobs::JobQueue>(state_.stores.jobs, transport_, clock_, state_.ids);
  }

  // Seeds the Local organisation into the state as it stands, and gives its owner a
  // session whose token `call` sends.
  void seed_local() {
    auto local = create_local_organisation(state_, [](const char*) { return std::optional<std::string>("Ana"); });
    ASSERT_TRUE(local) << local.error();
    organisation_ = local->organisation.id;
    auto organisation = state_.stores.organisations->get_organisation(organisation_);
    ASSERT_TRUE(organisation && *organisation);
    space_ = (*organisation)->default_workspace_id.value_or("");
    MintedSession minted = mint_local_owner_session(*state_.random, kNow, local->owner.id, organisation_);
    ASSERT_TRUE(state_.stores.sessions->create_session(minted.record));
    token_ = minted.token;
  }

  // A request as the owner, with their session's bearer after `headers`.
  http::testing::Called call(const char* method, const std::string& target,
                             std::optional<std::string> body = std::nullopt,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + token_);
    return http::testing::call_route(http::testing::borrowed(state_), method, target, std::move(body),
                                     std::move(headers));
  }
  std::string conversations() const {
    return "/v1/organisations/" + organisation_ + "/spaces/" + space_ + "/conversations";
  }
  std::int64_t count(const std::string& sql) { return store::sqlite::test_support::query_int(*sqlite_, sql); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<TimerQueue> timers_;
  std::shared_ptr<jobs::MemoryJobTransport> transport_ = std::make_shared<jobs::MemoryJobTransport>();
  AppState state_;
  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite_;
  std::string organisation_;
  std::string space_;
  std::string token_;
};

}  // namespace rux::local::testing
