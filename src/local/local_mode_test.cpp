// open_local_mode over a scratch data folder: what a first start makes, that a second
// adds nothing, and the starts that must fail with their own cause.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <boost/json.hpp>

#include "core/store/sqlite/migrations/migration_scripts.hpp"
#include "api/http/router.hpp"
#include "base/uuid.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/app_state.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/workspace_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/background_tasks.hpp"
#include "local/local_mode.hpp"
#include "local/start_gate.hpp"

namespace rux::local {
namespace {

using store::sqlite::test_support::RawConnection;
using store::sqlite::test_support::ScratchFolder;

struct Answered {
  std::uint16_t status = 0;
  std::string body;
};

Answered get(const http::Service& service, std::string_view path, std::optional<std::string> authorization) {
  auto request = http::Request::make("GET", path);
  if (authorization) request->headers.add("authorization", *authorization);
  http::Answer answer = service.call(*request);
  Answered out;
  std::move(answer).deliver([&](http::detail::Pending::Outcome o) {
    auto& r = std::get<http::Response>(o);
    out = {r.status, r.body};
  });
  return out;
}

class LocalStart : public ::testing::Test {
 protected:
  ~LocalStart() override { tasks_->stop(); }

  std::expected<std::shared_ptr<LocalMode>, std::string> start() {
    LocalStartInputs in;
    in.data_root = folder_.path();
    in.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    in.tasks = tasks_;
    return open_local_mode(std::move(in));
  }

  std::int64_t count(std::string_view table) {
    return RawConnection(folder_.database()).integer("SELECT count(*) FROM " + std::string(table));
  }

  ScratchFolder folder_;
  std::map<std::string, std::string, std::less<>> env_{{"USER", "ana"}};
  std::shared_ptr<BackgroundTasks> tasks_ = std::make_shared<BackgroundTasks>();
};

TEST_F(LocalStart, AFirstStartMakesTheOrganisationItsOwnerAndAWorkingSession) {
  std::filesystem::create_directories(folder_.path() / "blobs" / ".staging");
  std::ofstream(folder_.path() / "blobs" / ".staging" / "left-over") << "half a blob";

  auto mode = start();
  ASSERT_TRUE(mode) << mode.error();
  RawConnection db(folder_.database());
  EXPECT_EQ(db.integer("PRAGMA user_version"), static_cast<std::int64_t>(rux::store::sqlite::migration_script_texts().size()));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "blobs" / ".staging" / "left-over"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "search" / "schema-2" / "orgs"));
  EXPECT_EQ(tasks_->names(), (std::vector<std::string>{"job worker", "event relay"}));
  // Without a model client agent turns are held back.
  auto* held = dynamic_cast<MarkedJobKindSet*>((*mode)->state->held_job_kinds.get());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->contains("agent.turn"));
  EXPECT_EQ((*mode)->state->model_slot->get(), nullptr);

  const LocalOrganisation& local = (*mode)->local;
  EXPECT_EQ(local.organisation.slug, "local");
  EXPECT_EQ(local.organisation.name, "Local");
  EXPECT_EQ(Uuid::parse(local.organisation.id)->version(), 7);
  EXPECT_EQ(local.owner.display_name, "ana");
  EXPECT_EQ(local.owner.role, UserRole::Owner);
  EXPECT_EQ(local.owner.status, UserStatus::Active);
  ASSERT_TRUE(local.owner.identity);
  EXPECT_EQ(local.owner.identity->issuer, "local");
  EXPECT_EQ(Uuid::parse(local.owner.identity->subject)->version(), 4);
  // The creation is recorded: organisation.created and user.created.
  EXPECT_EQ(db.integer("SELECT count(*) FROM outbox"), 2);

  // The default space, with the owner as its admin.
  auto stored = (*mode)->state->stores.organisations->get_organisation(local.organisation.id);
  ASSERT_TRUE(stored && *stored && (*stored)->default_workspace_id);
  const std::string space_id = *(*stored)->default_workspace_id;
  auto space = (*mode)->state->stores.workspaces->get_workspace(local.organisation.id, space_id);
  ASSERT_TRUE(space && *space);
  EXPECT_EQ((*space)->name, "General");
  EXPECT_EQ((*space)->colour, "green");
  EXPECT_TRUE((*space)->is_default);
  auto admin = (*mode)->state->stores.workspaces->get_member(local.organisation.id, space_id, local.owner.id);
  ASSERT_TRUE(admin && *admin);
  EXPECT_EQ((*admin)->workspace_role, WorkspaceRole::Admin);

  const OwnerSession session = (*mode)->owner_session();
  EXPECT_EQ(db.integer("SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(db.text("SELECT json_extract(body, '$.subject') FROM sessions"), local.owner.identity->subject);
  const Answered me = get(*(*mode)->router, "/v1/me", session.bearer);
  ASSERT_EQ(me.status, 200) << me.body;
  const auto body = boost::json::parse(me.body);
  EXPECT_EQ(body.at("user").at("id"), local.owner.id.c_str());
  EXPECT_EQ(body.at("organisation").at("slug"), "local");
}

TEST_F(LocalStart, ASecondStartAddsNothingAndLeavesOnlyItsOwnSession) {
  auto first = start();
  ASSERT_TRUE(first) << first.error();
  const std::string first_bearer = (*first)->owner_session().bearer;
  env_["USER"] = "somebody else";

  auto second = start();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->local.organisation.id, (*first)->local.organisation.id);
  EXPECT_EQ((*second)->local.owner, (*first)->local.owner);
  EXPECT_EQ(count("organisations"), 1);
  EXPECT_EQ(count("users"), 1);
  EXPECT_EQ(count("workspaces"), 1);
  EXPECT_EQ(count("workspace_members"), 1);
  EXPECT_EQ(count("outbox"), 2);
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(get(*(*second)->router, "/v1/me", first_bearer).status, 401);
  EXPECT_EQ(get(*(*second)->router, "/v1/me", (*second)->owner_session().bearer).status, 200);
  // One daily pass of spaces for today, whichever start queued it (each run queues the
  // next day's), and the live hub that space streams subscribe to.
  EXPECT_EQ(RawConnection(folder_.database())
                .integer("SELECT count(*) FROM jobs WHERE json_extract(body, '$.job_type') = 'workspace.purge' "
                         "AND json_extract(body, '$.idempotency_key') = 'workspace.purge:' || (unixepoch() / 86400)"),
            1);
  EXPECT_NE((*second)->state->live_hub, nullptr);
}

TEST_F(LocalStart, AnOutsideKeyServiceIsRefusedWhateverItsValue) {
  env_["DATA_KEY_KMS_KEY_ID"] = "";
  auto mode = start();
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(), "DATA_KEY_KMS_KEY_ID is set, but this build has no KMS support");
  EXPECT_EQ(count("organisations"), 0);
}

TEST_F(LocalStart, AnOrganisationWithoutALocalIdentityHasNoOwner) {
  {
    auto db = store::sqlite::test_support::open_store(folder_, SystemClock::shared());
    store::Stores stores;
    store::sqlite::serve_from_sqlite(stores, db);
    OrganisationRecord o;
    o.id = "o1";
    o.slug = "local";
    o.name = "Local";
    UserRecord u = new_user_record(NewUser{.id = "u1", .organisation_id = "o1", .email = "ana@example.com",
                                           .display_name = "Ana", .role = UserRole::Owner,
                                           .identity = UserIdentity{"https://issuer.example", "sub-1"}},
                                   Timestamp{1'700'000'000, 0});
    ASSERT_TRUE(stores.organisations->create_organisation_with_owner(o, u, {}));
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto mode = start();
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), "the Local organisation has no owner");
  }
  EXPECT_EQ(count("sessions"), 0);
}

TEST_F(LocalStart, TheGateAnswersAFailedStartWithItsCauseAndTriesAgain) {
  int runs = 0;
  StartGate gate([&]() -> std::expected<std::shared_ptr<LocalMode>, std::string> {
    if (++runs == 1) return std::unexpected("the disk is full");
    return start();
  });
  const Answered failed = get(gate, "/healthz", std::nullopt);
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.body,
            R"({"error":{"code":"unavailable","message":"the Local organisation didn't start: the disk is full"}})");

  const Answered served = get(gate, "/healthz", std::nullopt);
  EXPECT_EQ(served.status, 200) << served.body;
  EXPECT_EQ(get(gate, "/healthz", std::nullopt).status, 200);
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(gate.started());
  EXPECT_EQ(get(gate, "/v1/me", gate.started()->owner_session().bearer).status, 200);
}

}  // namespace
}  // namespace rux::local
