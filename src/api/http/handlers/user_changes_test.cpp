// Changing, inviting and resetting people through the router over the hosted test
// setup (in-memory stores, manual clock and sleeper). Organisation p1 is linked to its
// organisation at the identity service and has the owner po, the admin pa, the member
// pm (each with a fresh session) and the deactivated pd; the identity back end manages
// users, issues invitation codes and records what it is asked.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/domain/users/invitation_email.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/lease_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/user_store.hpp"
#include "base/time_text.hpp"
#include "core/vault/sealer.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/scim_records.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

// A back end that manages users: it makes accounts with an invitation code, and
// answers each scripted operation as told while recording the call.
class PeopleBackend final : public LocalIdentity {
 public:
  Capabilities caps{.passkeys = true, .totp = true, .user_management = true, .password_reset = true,
                    .members = true};
  IdentityResult<void> name_change = {};
  IdentityResult<void> active_change = {};
  IdentityResult<void> totp_removal = {};
  MfaStatus factors{.passkeys = {{"pk-1", "Laptop"}, {"pk-2", "Phone"}}, .has_password = true, .has_totp = true};
  mutable std::mutex mu;
  mutable std::vector<std::string> calls;

  [[nodiscard]] Capabilities capabilities() const override { return caps; }
  [[nodiscard]] IdentityResult<std::string> create_user(std::string_view org, const NewIdentityUser& u) const override {
    record("create_user " + std::string(org) + " " + u.email + " " + u.language);
    return std::string("sub-new");
  }
  [[nodiscard]] IdentityResult<std::string> invite_user(std::string_view subject) const override {
    record("invite_user " + std::string(subject));
    return std::string("c0de&x=1");
  }
  [[nodiscard]] IdentityResult<void> delete_identity(std::string_view subject) const override {
    record("delete_identity " + std::string(subject));
    return {};
  }
  [[nodiscard]] IdentityResult<void> set_user_name(std::string_view subject, std::string_view name) const override {
    record("set_user_name " + std::string(subject) + " " + std::string(name));
    return name_change;
  }
  [[nodiscard]] IdentityResult<void> set_user_active(std::string_view subject, bool active) const override {
    record("set_user_active " + std::string(subject) + (active ? " on" : " off"));
    return active_change;
  }
  [[nodiscard]] IdentityResult<void> end_identity_sessions(std::string_view subject) const override {
    record("end_identity_sessions " + std::string(subject));
    return {};
  }
  [[nodiscard]] IdentityResult<std::string> create_password_reset_code(std::string_view subject) const override {
    record("reset_code " + std::string(subject));
    return std::string("r e/set");
  }
  [[nodiscard]] IdentityResult<MfaStatus> get_mfa_status(std::string_view) const override { return factors; }
  [[nodiscard]] IdentityResult<void> remove_totp(std::string_view subject) const override {
    record("remove_totp " + std::string(subject));
    return totp_removal;
  }
  [[nodiscard]] IdentityResult<void> remove_passkey(std::string_view subject, std::string_view id) const override {
    record("remove_passkey " + std::string(subject) + " " + std::string(id));
    return {};
  }
  std::vector<std::string> taken() const {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }

 private:
  void record(std::string call) const {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
};

// The mail worker's registration only: nothing runs it in these tests.
class NoMail final : public jobs::JobHandler {
 public:
  [[nodiscard]] jobs::JobPolicy policy() const override { return {}; }
  jobs::RunOutcome run(jobs::JobContext&, const boost::json::value&) override {
    return jobs::RunOutcome::succeeded();
  }
};

constexpr std::string_view kUsers = "/v1/organisations/p1/users";

class PeopleRoutes : public ::testing::Test {
 protected:
  PeopleRoutes() {
    hosted_.state.identity = backend_;
    OrganisationRecord p;
    p.id = "p1";
    p.slug = "plum tree";
    p.name = "Plum";
    p.issuer_org_id = "issuer-p1";
    p.user_count = 1;  // the owner
    p.created_at = p.updated_at = hosted_.clock->now();
    EXPECT_TRUE(hosted_.state.stores.organisations->create_organisation_with_owner(p, person("po", UserRole::Owner),
                                                                                  {}));
    add(person("pa", UserRole::Admin));
    add(person("pm", UserRole::Member));
    add(person("pd", UserRole::Member, UserStatus::Deactivated));
    for (const char* id : {"po", "pa", "pm"}) tokens_[id] = session_of(id);
  }

  UserRecord person(const char* id, UserRole role, UserStatus status = UserStatus::Active) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "p1",
                                           .email = std::string(id) + "@example.com", .display_name = id,
                                           .role = role, .identity = UserIdentity{"https://issuer.example", id}},
                                   hosted_.clock->now());
    u.status = status;
    return u;
  }
  void add(const UserRecord& u) { ASSERT_TRUE(hosted_.state.stores.users->create_user(u, {})); }

  std::string session_of(const char* id) {
    MintedSession minted = mint_local_owner_session(hosted_.random, hosted_.clock->now(), id, "p1");
    EXPECT_TRUE(hosted_.state.stores.sessions->create_session(minted.record));
    return minted.token;
  }

  void serve_email() {
    auto registry = std::make_shared<jobs::JobRegistry>();
    ASSERT_TRUE(registry->register_handler(std::string(kEmailJobKind), std::make_shared<NoMail>()));
    hosted_.state.job_registry = registry;
    hosted_.state.job_queue = std::make_shared<jobs::JobQueue>(
        hosted_.state.stores.jobs, std::make_shared<jobs::MemoryJobTransport>(), hosted_.clock, hosted_.state.ids);
  }

  Called call(std::string_view method, std::string path, std::optional<std::string> body = std::nullopt,
              const char* as = "po") {
    return http::testing::call_route(http::testing::borrowed(hosted_.state), method, std::move(path),
                                     std::move(body), {{"authorization", "Bearer " + tokens_.at(as)}});
  }

  std::vector<OutboxEvent> outbox() {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(events::event_shard("p1"),
                                                                     Timestamp{4'000'000'000, 0}, std::nullopt, 1000);
    EXPECT_TRUE(page);
    return page ? page->items : std::vector<OutboxEvent>{};
  }
  std::vector<std::string> subjects() {
    std::vector<std::string> out;
    for (const auto& e : outbox()) out.push_back(e.subject.substr(std::string_view("rux.events.v1.").size()));
    return out;
  }
  UserRecord stored(std::string_view id) { return hosted_.state.stores.users->get_user("p1", id).value().value(); }

  rux::testing::HostedSetup hosted_;
  std::shared_ptr<PeopleBackend> backend_ = std::make_shared<PeopleBackend>();
  std::map<std::string, std::string> tokens_;
};

TEST_F(PeopleRoutes, InvitingStoresTheInvitedPersonWithTheirSealedInvitation) {
  // No worker sends e-mail: nothing is made, not even the account.
  const std::string body = R"({"email":" Bo@Example.com ","display_name":"Bo","role":"member","locale":"DE-at"})";
  const Called refused = call("POST", std::string(kUsers), body);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.json().at("error").at("code"), "email_unavailable");
  EXPECT_FALSE(hosted_.state.stores.users->find_user_by_email("p1", "bo@example.com").value());
  EXPECT_TRUE(backend_->taken().empty());

  serve_email();
  const Called created = call("POST", std::string(kUsers), body);
  ASSERT_EQ(created.status, 201) << created.body;
  const auto view = created.json();
  EXPECT_EQ(view.at("status"), "invited");
  EXPECT_EQ(view.at("email"), "Bo@Example.com");
  EXPECT_EQ(view.at("invite_sent_at"), view.at("created_at"));
  EXPECT_EQ(view.at("scim_managed"), false);
  EXPECT_EQ(view.at("locale"), "de");
  EXPECT_EQ(backend_->taken(), (std::vector<std::string>{"create_user issuer-p1 Bo@Example.com de",
                                                         "invite_user sub-new"}));
  EXPECT_EQ(subjects(), (std::vector<std::string>{"user.created", "user.invited", "email.requested"}));

  const OutboxEvent mail = outbox().back();
  ASSERT_TRUE(mail.email);
  const std::string sealed = hosted_.state.stores.pending_emails->get_pending_email(mail.email->id).value().value();
  const std::string opened = vault::open_sealed(*hosted_.state.sealer, sealed, mail.email->id).value();
  const auto payload = boost::json::parse(opened);
  EXPECT_EQ(payload.at("template"), "invite");
  EXPECT_EQ(payload.at("locale"), "de");
  EXPECT_EQ(payload.at("to"), "Bo@Example.com");
  const std::string id(view.at("id").as_string());
  // The code's "&" can't add a parameter to the link, nor the slug's blank break it.
  EXPECT_EQ(payload.at("vars").at("invite_url").as_string(), "/invite/plum%20tree?user=" + id + "&code=c0de%26x%3D1");
  EXPECT_EQ(payload.at("vars").at("inviter_name"), "po");
  const Timestamp now = hosted_.clock->now();
  EXPECT_EQ(payload.at("dates").at("expires_at").as_string(),
            format_rfc3339(Timestamp{now.seconds + 72 * 3600, now.nanos}));

  const Called again = call("POST", std::string(kUsers), R"({"email":"bo@example.COM","display_name":"B","role":"member"})");
  EXPECT_EQ(again.error(), "email_taken: a user with this email already exists in the organisation");
}

TEST_F(PeopleRoutes, InvitingChecksTheCallerAndRemovesTheAccountWhenTheInvitationCannotBeSealed) {
  serve_email();
  struct Case {
    const char* as;
    const char* body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"pm", R"({"email":"x@example.com","display_name":"X","role":"member"})",
       "forbidden: this requires the admin or owner role"},
      {"pa", R"({"email":"x@example.com","display_name":"X","role":"owner"})", "forbidden: only owners can add owners"},
      {"po", R"({"email":"x@","display_name":"X","role":"member"})", "validation_failed: email is not a valid address"},
      {"po", R"({"email":"x@example.com","display_name":"  ","role":"member"})",
       "validation_failed: display_name must not be empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("POST", std::string(kUsers), c.body, c.as).error(), c.error) << c.as << " " << c.body;
  }
  EXPECT_TRUE(backend_->taken().empty());

  hosted_.state.sealer = nullptr;
  const Called failed = call("POST", std::string(kUsers), R"({"email":"x@example.com","display_name":"X","role":"member"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(backend_->taken(), (std::vector<std::string>{"create_user issuer-p1 x@example.com en",
                                                         "invite_user sub-new", "delete_identity sub-new"}));
  EXPECT_FALSE(hosted_.state.stores.users->find_user_by_email("p1", "x@example.com").value());
}

TEST_F(PeopleRoutes, ChangesAreCheckedInOrderAndKeepAnActiveOwner) {
  struct Case {
    const char* as;
    const char* user;
    const char* body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"pm", "pa", R"({"display_name":"A"})", "forbidden: this requires the admin or owner role"},
      {"pa", "po", R"({"role":"admin"})", "forbidden: only owners can change an owner's role or grant ownership"},
      {"pa", "pm", R"({"role":"owner"})", "forbidden: only owners can change an owner's role or grant ownership"},
      {"po", "po", R"({"role":"member"})", "last_owner: the organisation must keep at least one active owner"},
      {"po", "po", R"({"status":"deactivated"})", "last_owner: the organisation must keep at least one active owner"},
      {"po", "pm", R"({"status":"invited"})", "validation_failed: status can only be set to active or deactivated"},
      {"po", "pm", R"({"display_name":"a\u0007b"})",
       "validation_failed: display_name must not contain control characters"},
      {"po", "nobody", R"({"display_name":"N"})", "not_found: user not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("PATCH", std::string(kUsers) + "/" + c.user, c.body, c.as).error(), c.error)
        << c.as << " " << c.user << " " << c.body;
  }
  EXPECT_TRUE(subjects().empty());
  EXPECT_TRUE(backend_->taken().empty());

  // A second owner lets the first step down; the count is checked again by the store.
  const Called promoted = call("PATCH", std::string(kUsers) + "/pa", R"({"role":"owner"})");
  ASSERT_EQ(promoted.status, 200) << promoted.body;
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/po", R"({"role":"admin"})").status, 200);
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/pa", R"({"role":"admin"})", "pa").error(),
            "last_owner: the organisation must keep at least one active owner");

  // Restating the name writes an event but leaves the identity service alone.
  const Called renamed = call("PATCH", std::string(kUsers) + "/pm", R"({"display_name":"pm"})", "pa");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_TRUE(backend_->taken().empty());
  EXPECT_EQ(subjects().back(), "user.updated");
}

TEST_F(PeopleRoutes, PromotingAndDeactivatingNeedAFreshStepUpButDemotingDoesNot) {
  hosted_.clock->advance_nanos(601'000'000'000);
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/pm", R"({"role":"admin"})").json().at("error").at("code"),
            "step_up_required");
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pm").json().at("error").at("code"), "step_up_required");
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/pa", R"({"role":"member"})").status, 200);
  EXPECT_EQ(stored("pm").status, UserStatus::Active);
}

TEST_F(PeopleRoutes, DeactivatingEndsSessionsAndTheAccountAndIsAnsweredOnceDone) {
  // The identity service refuses: nothing is recorded, not even for the chat platforms.
  backend_->active_change = std::unexpected(IdentityError{IdentityError::Kind::Unavailable, "down"});
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pm").status, 503);
  EXPECT_EQ(stored("pm").status, UserStatus::Active);
  EXPECT_FALSE(hosted_.state.stores.chat->get_link_cutoff("p1", "pm").value());
  backend_->taken();
  backend_->active_change = {};

  const std::string pm_session = tokens_.at("pm");
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pm").status, 204);
  EXPECT_EQ(stored("pm").status, UserStatus::Deactivated);
  EXPECT_EQ(backend_->taken(), std::vector<std::string>{"set_user_active pm off"});
  EXPECT_FALSE(hosted_.stored(pm_session));
  EXPECT_EQ(subjects(), std::vector<std::string>{"user.deactivated"});
  EXPECT_EQ(hosted_.state.stores.chat->get_link_cutoff("p1", "pm").value(), hosted_.clock->now());
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pm").status, 204) << "already deactivated: no change";
  EXPECT_EQ(subjects().size(), 1u);
}

TEST_F(PeopleRoutes, ARefusedNameChangePutsTheOrganisationGrantsBack) {
  // SCIM is off and a group still grants pa admin: a demotion swaps that for a manual
  // grant, but the identity service refuses the new name, so nothing changes.
  const AccessGrant group{.organisation_id = "p1", .user_id = "pa", .target = "organisation", .source = "g1",
                          .role = "admin"};
  ASSERT_TRUE(hosted_.state.stores.scim->apply_access_grant_changes(std::span(&group, 1), {}, {}));
  backend_->name_change = std::unexpected(IdentityError{IdentityError::Kind::Unavailable, "down"});
  const Called refused = call("PATCH", std::string(kUsers) + "/pa", R"({"role":"member","display_name":"Al"})");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(hosted_.state.stores.scim->list_user_access_grants("p1", "pa").value(), std::vector<AccessGrant>{group});
  EXPECT_EQ(stored("pa").role, UserRole::Admin);

  backend_->name_change = {};
  ASSERT_EQ(call("PATCH", std::string(kUsers) + "/pa", R"({"role":"member"})").status, 200);
  const std::vector<AccessGrant> manual = {{.organisation_id = "p1", .user_id = "pa", .target = "organisation",
                                            .source = "manual", .role = "member"}};
  EXPECT_EQ(hosted_.state.stores.scim->list_user_access_grants("p1", "pa").value(), manual);
}

TEST_F(PeopleRoutes, ReactivationWaitsForTheSeatLeaseAndTheSeatCheck) {
  auto config = std::make_shared<ServiceConfig>(hosted_.settings());
  config->billing_enabled = true;  // the free plan: five seats
  hosted_.state.config = config;
  ASSERT_TRUE(hosted_.state.stores.leases->acquire_lease("seats:p1", "another-run", std::chrono::seconds(30)).value());
  const Called busy = call("PATCH", std::string(kUsers) + "/pd", R"({"status":"active"})");
  EXPECT_EQ(busy.error(), "seat_change_in_progress: someone else is adding a person right now; try again");
  std::chrono::nanoseconds waited{0};
  for (auto w : hosted_.sleeper->waits()) waited += w;
  EXPECT_EQ(waited, std::chrono::milliseconds(4900));
  EXPECT_EQ(stored("pd").status, UserStatus::Deactivated);
  EXPECT_TRUE(backend_->taken().empty());

  ASSERT_TRUE(hosted_.state.stores.leases->release_lease("seats:p1", "another-run"));
  const Called back = call("PATCH", std::string(kUsers) + "/pd", R"({"status":"active"})");
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(stored("pd").status, UserStatus::Active);
  EXPECT_EQ(backend_->taken(), (std::vector<std::string>{"set_user_active pd on", "end_identity_sessions pd"}));
  EXPECT_EQ(subjects(), std::vector<std::string>{"user.reactivated"});
  // The lease was given back.
  EXPECT_TRUE(hosted_.state.stores.leases->acquire_lease("seats:p1", "next", std::chrono::seconds(30)).value());
  ASSERT_TRUE(hosted_.state.stores.leases->release_lease("seats:p1", "next"));

  // Five people now count against the plan's five seats: neither a reactivation nor an
  // invitation gets one, and the lease is free again afterwards.
  add(person("p5", UserRole::Member));
  add(person("p6", UserRole::Member, UserStatus::Deactivated));
  serve_email();
  const char* limit = "seat_limit_reached: the organisation's plan allows at most 5 people";
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/p6", R"({"status":"active"})").error(), limit);
  const Called full = call("POST", std::string(kUsers), R"({"email":"n@example.com","display_name":"N","role":"member"})");
  EXPECT_EQ(full.error(), limit);
  EXPECT_EQ(full.json().at("error").at("details").at("max_seats"), 5);
  EXPECT_EQ(stored("p6").status, UserStatus::Deactivated);
  EXPECT_TRUE(hosted_.state.stores.leases->acquire_lease("seats:p1", "next", std::chrono::seconds(30)).value());
}

TEST_F(PeopleRoutes, ScimKeepsTheNamesStatusesAndGroupRolesItProvides) {
  ScimSettingsRecord settings = default_scim_settings("p1", hosted_.clock->now());
  settings.enabled = true;
  ASSERT_TRUE(hosted_.state.stores.scim->put_scim_settings(settings, {}));
  ASSERT_TRUE(hosted_.state.stores.scim->put_scim_user(
      ScimUserRecord{.organisation_id = "p1", .user_id = "pa", .user_name = "pa", .external_id = {}, .active = true},
      std::nullopt, {}));
  const std::vector<AccessGrant> groups = {
      {.organisation_id = "p1", .user_id = "pa", .target = "organisation", .source = "g1", .role = "admin"},
      {.organisation_id = "p1", .user_id = "pa", .target = "organisation", .source = "g2", .role = "member"}};
  ASSERT_TRUE(hosted_.state.stores.scim->apply_access_grant_changes(groups, {}, {}));

  const char* provisioned = "managed_by_scim: this person's name and status come from the identity provider through SCIM";
  EXPECT_EQ(call("PATCH", std::string(kUsers) + "/pa", R"({"display_name":"A"})").error(), provisioned);
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pa").error(), provisioned);
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pa/invite").error(),
            "not_invited: this user has already accepted their invitation");
  const Called demoted = call("PATCH", std::string(kUsers) + "/pa", R"({"role":"member"})");
  EXPECT_EQ(demoted.error(),
            "managed_by_scim: SCIM groups grant this access (admin); change the groups in the identity provider");
  EXPECT_EQ(boost::json::serialize(demoted.json().at("error").at("details")),
            R"({"group_ids":["g1","g2"],"role":"admin"})");
  EXPECT_EQ(call("GET", std::string(kUsers) + "/pa").json().at("scim_managed"), true);
  EXPECT_TRUE(subjects().empty());
}

TEST_F(PeopleRoutes, ResendingAndRevokingApplyToInvitedPeopleOnly) {
  UserRecord invited = person("pi", UserRole::Owner, UserStatus::Invited);
  add(invited);
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pi/invite").error(),
            "email_unavailable: email isn't set up for this installation: an administrator has to configure SMTP "
            "(SMTP_HOST, EMAIL_FROM, …) or EMAIL_TRANSPORT for rux-jobs");
  serve_email();
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pm/invite").error(),
            "not_invited: this user has already accepted their invitation");
  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pi/invite", std::nullopt, "pa").error(),
            "forbidden: only owners can manage owners");

  hosted_.clock->advance_nanos(60'000'000'000);
  const Called resent = call("POST", std::string(kUsers) + "/pi/invite");
  EXPECT_EQ(resent.status, 202) << resent.body;
  EXPECT_EQ(stored("pi").invite_sent_at, hosted_.clock->now());
  EXPECT_EQ(subjects(), (std::vector<std::string>{"user.invited", "email.requested"}));

  EXPECT_EQ(call("DELETE", std::string(kUsers) + "/pi/invite").status, 204);
  EXPECT_FALSE(hosted_.state.stores.users->get_user("p1", "pi").value());
  EXPECT_EQ(backend_->taken(), (std::vector<std::string>{"invite_user pi", "delete_identity pi"}));
  EXPECT_EQ(subjects().back(), "user.invite_revoked");
}

TEST_F(PeopleRoutes, ResetsRemoveEveryFactorOrQueueAResetLink) {
  EXPECT_EQ(call("POST", std::string(kUsers) + "/po/mfa-reset", std::nullopt, "pa").error(),
            "forbidden: only owners can reset an owner's second factors");
  EXPECT_EQ(call("POST", std::string(kUsers) + "/po/password-reset", std::nullopt, "pa").error(),
            "forbidden: only owners can reset an owner's password");
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pd/mfa-reset").error(),
            "user_deactivated: reactivate the user before resetting their second factors");
  UserRecord fresh = person("pn", UserRole::Member, UserStatus::Invited);
  fresh.identity.reset();
  add(fresh);
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pn/mfa-reset").error(), "no_identity: this user has not signed in yet");

  // A missing authenticator app does not stop the passkeys going.
  backend_->totp_removal = std::unexpected(IdentityError{IdentityError::Kind::NotFound, ""});
  const std::string pm_session = tokens_.at("pm");
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pm/mfa-reset").status, 204);
  EXPECT_EQ(backend_->taken(),
            (std::vector<std::string>{"remove_totp pm", "remove_passkey pm pk-1", "remove_passkey pm pk-2"}));
  EXPECT_FALSE(hosted_.stored(pm_session));
  EXPECT_EQ(subjects(), std::vector<std::string>{"user.second_factors_reset"});

  serve_email();
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pa/password-reset").status, 202);
  EXPECT_EQ(backend_->taken(), (std::vector<std::string>{"end_identity_sessions pa", "reset_code pa"}));
  EXPECT_EQ(subjects().back(), "email.requested");

  OrganisationRecord organisation = hosted_.state.stores.organisations->get_organisation("p1").value().value();
  LoginConfigRecord no_passwords = organisation.login_config;
  no_passwords.password_enabled = false;
  ASSERT_TRUE(hosted_.state.stores.organisations->update_login_config("p1", organisation.login_config, no_passwords,
                                                                      hosted_.clock->now(), {}));
  EXPECT_EQ(call("POST", std::string(kUsers) + "/pa/password-reset").error(),
            "method_disabled: this sign-in method is not enabled for the organisation");
}

}  // namespace
}  // namespace rux::http
