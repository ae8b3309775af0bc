// GET /v1/me through the whole router as `rux serve` runs it (timers in the state,
// answers deferred by the time limit), over the SQLite stores of a scratch database
// seeded the way the Local organisation's start-up seeds it: the organisation `local`,
// its owner and the owner's session as the desktop bridge mints it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <boost/json.hpp>

#include "api/http/router.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"
#include "records/session_record.hpp"

namespace rux::http {
namespace {

using namespace store::sqlite::test_support;

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MeOnTheDesktop : public ::testing::Test {
 protected:
  MeOnTheDesktop() {
    state_->timers = timers_;
    state_->clock = clock_;
    state_->sleeper = std::make_shared<ManualSleeper>();
    // The desktop's configuration, with every switch a hosted installation may turn on
    // turned on: the desktop ignores those it cannot serve.
    auto config = std::make_shared<ServiceConfig>();
    config->features.flows = true;
    config->features.flow_connections = true;
    config->features.collections = true;
    state_->config = config;
    store::sqlite::serve_from_sqlite(state_->stores, store_);

    OrganisationRecord local;
    local.id = "0190f2a4-7b1c-7d3e-9f00-123456789abc";
    local.slug = "local";
    local.name = "Local";
    local.created_at = local.updated_at = clock_->now();
    UserRecord owner = new_user_record(NewUser{.id = "0190f2a4-7b1c-7d3e-9f00-00000000000a",
                                               .organisation_id = local.id,
                                               .email = "owner@local.invalid",
                                               .display_name = "Ana",
                                               .role = UserRole::Owner,
                                               .identity = UserIdentity{"local", "5f0c9d1e-1111-4222-8333-444455556666"}},
                                       clock_->now());
    EXPECT_TRUE(state_->stores.organisations->create_organisation_with_owner(local, owner, {}));
    MintedSession minted = mint_local_owner_session(*state_->random, clock_->now(), owner.id, local.id);
    EXPECT_TRUE(state_->stores.sessions->create_session(minted.record));
    token_ = minted.token;
  }
  ~MeOnTheDesktop() override { timers_->stop(); }

  struct Answered {
    std::uint16_t status = 0;
    boost::json::value body;
  };
  Answered get_me(std::string_view authorization) {
    auto router = build_router(state_);
    auto request = Request::make("GET", "/v1/me");
    request->headers.add("authorization", authorization);
    Answer answer = router->call(*request);
    std::optional<Response> out;
    std::move(answer).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
    if (!out) return {};
    return {out->status, boost::json::parse(out->body)};
  }

  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<store::sqlite::SqliteStore> store_ = open_store(folder_, clock_);
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::string token_;
};

TEST_F(MeOnTheDesktop, TheOwnerSeesTheLocalInstallationAndNothingIsWritten) {
  const std::filesystem::path db = folder_.database();
  const std::filesystem::path wal = db.string() + "-wal";
  const std::string db_before = file_bytes(db), wal_before = file_bytes(wal);

  // Within the session's check interval reading the page writes nothing at all.
  const Answered me = get_me("Bearer " + token_);
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(file_bytes(db), db_before);
  EXPECT_EQ(file_bytes(wal), wal_before);

  const auto& body = me.body.as_object();
  EXPECT_EQ(boost::json::serialize(body.at("auth")),
            R"({"billing_enabled":false,"capabilities":{"event_sync":false,"magic_link":false,"members":false,)"
            R"("org_idps":false,"org_login_policy":false,"passkeys":false,"password_reset":false,)"
            R"("self_serve_signup":false,"session_login":false,"totp":false,"user_management":false},)"
            R"("email_available":false,"issuer_name":"","mode":"local","signup_enabled":false})");
  const auto& features = body.at("features").as_object();
  EXPECT_EQ(features.size(), 19u);  // fourteen, five of them under both spellings
  for (const auto& [key, value] : features) EXPECT_EQ(value, false) << key;  // flows and collections too
  EXPECT_EQ(features.at("conversations_people"), false);
  EXPECT_EQ(features.at("flows"), false);

  const auto& user = body.at("user").as_object();
  EXPECT_EQ(user.at("locale"), nullptr);
  EXPECT_EQ(user.at("role"), "owner");
  EXPECT_EQ(user.at("scim_managed"), false);
  EXPECT_FALSE(user.contains("avatar_url"));
  EXPECT_FALSE(user.contains("last_login_at"));
  const auto& organisation = body.at("organisation").as_object();
  EXPECT_EQ(organisation.at("slug"), "local");
  EXPECT_EQ(organisation.at("default_locale"), "en");
  EXPECT_EQ(organisation.at("default_workspace_id"), nullptr);
  EXPECT_EQ(organisation.at("default_space_id"), nullptr);
  EXPECT_EQ(organisation.at("members_create_spaces"), true);
  EXPECT_FALSE(organisation.contains("logo_url"));
  EXPECT_FALSE(organisation.contains("brand_color"));
  EXPECT_EQ(body.at("platform_admin"), false);
  EXPECT_EQ(body.at("name_is_placeholder"), false);  // "Ana" is neither the made-up name nor the address's
}

TEST_F(MeOnTheDesktop, ARandomBearerIsRefused) {
  for (const char* bearer : {"Bearer 3q2-7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Bearer x"}) {
    const Answered me = get_me(bearer);
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(boost::json::serialize(me.body),
              R"({"error":{"code":"unauthenticated","message":"a valid session is required"}})");
  }
}

TEST_F(MeOnTheDesktop, TheDatabaseKeepsTheTokensHashOnly) {
  ASSERT_EQ(token_.size(), 43u);
  const std::string hash = query_text(*store_, "SELECT token_hash FROM sessions");
  EXPECT_EQ(hash, session_token_hash(token_));
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(get_me("Bearer " + token_).status, 200);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_EQ(file_bytes(entry.path()).find(token_), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace rux::http
