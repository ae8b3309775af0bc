// A hosted test setup for the identity code: an AppState over the in-memory stores with
// a manual clock and sleeper, an installation sealing key, a scripted identity back
// end and a scripted OpenID Connect client, and one organisation with one person.
// Tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/identity/local_identity.hpp"
#include "core/identity/oidc_client.hpp"
#include "core/identity/session_tokens.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/vault/sealer.hpp"
#include "records/session_record.hpp"
#include "records/user_record.hpp"

namespace rux::testing {

// The local back end with scripted capabilities, MFA listing and enrolment answers.
// `calls` records the scripted operations called, with their arguments.
class FakeIdentityBackend final : public LocalIdentity {
 public:
  Capabilities caps;
  IdentityResult<MfaStatus> mfa = MfaStatus{};
  mutable std::atomic<int> mfa_calls = 0;
  std::string created_issuer_org_id = "issuer-org";
  IdentityResult<TotpRegistration> totp = TotpRegistration{"otpauth://totp/Zit:ana?secret=ABC&issuer=Zit", "ABC"};
  IdentityResult<void> verify = {};
  IdentityResult<void> removal = {};
  IdentityResult<PasskeyRegistration> passkey = PasskeyRegistration{"pk-1", R"({"challenge":"c"})"};
  IdentityResult<void> passkey_finish = {};
  IdentityResult<void> name_change = {};
  mutable std::mutex calls_mu;
  mutable std::vector<std::string> calls;

  [[nodiscard]] Capabilities capabilities() const override { return caps; }
  [[nodiscard]] IdentityResult<MfaStatus> get_mfa_status(std::string_view) const override {
    ++mfa_calls;
    return mfa;
  }
  [[nodiscard]] IdentityResult<CreatedOrganisation> create_organisation(
      std::string_view, std::string_view, std::string_view, const std::optional<NewIdentityUser>&) const override {
    return CreatedOrganisation{created_issuer_org_id, std::nullopt, std::nullopt};
  }
  [[nodiscard]] IdentityResult<TotpRegistration> start_totp_registration(std::string_view subject) const override {
    record("start_totp " + std::string(subject));
    return totp;
  }
  [[nodiscard]] IdentityResult<void> verify_totp_registration(std::string_view subject,
                                                              std::string_view code) const override {
    record("verify_totp " + std::string(subject) + " " + std::string(code));
    return verify;
  }
  [[nodiscard]] IdentityResult<void> remove_totp(std::string_view subject) const override {
    record("remove_totp " + std::string(subject));
    return removal;
  }
  [[nodiscard]] IdentityResult<PasskeyRegistration> start_passkey_registration(
      std::string_view subject, std::string_view host) const override {
    record("start_passkey " + std::string(subject) + " " + std::string(host));
    return passkey;
  }
  [[nodiscard]] IdentityResult<void> finish_passkey_registration(std::string_view subject, std::string_view id,
                                                                 std::string_view credential,
                                                                 std::string_view name) const override {
    record("finish_passkey " + std::string(subject) + " " + std::string(id) + " " + std::string(credential) + " " +
           std::string(name));
    return passkey_finish;
  }
  [[nodiscard]] IdentityResult<void> remove_passkey(std::string_view subject, std::string_view id) const override {
    record("remove_passkey " + std::string(subject) + " " + std::string(id));
    return removal;
  }
  [[nodiscard]] IdentityResult<void> set_user_name(std::string_view subject, std::string_view name) const override {
    record("set_user_name " + std::string(subject) + " " + std::string(name));
    return name_change;
  }

  [[nodiscard]] std::vector<std::string> taken_calls() const {
    std::lock_guard lock(calls_mu);
    return std::exchange(calls, {});
  }

 private:
  void record(std::string call) const {
    std::lock_guard lock(calls_mu);
    calls.push_back(std::move(call));
  }
};

// A token endpoint that answers what the test scripts and counts its calls. `during`
// runs inside the call (to change the store while a check is under way).
class FakeOidcClient final : public OidcClient {
 public:
  std::expected<TokenSet, TokenRequestError> answer = TokenSet{};
  std::function<void()> during;
  mutable std::atomic<int> calls = 0;
  mutable std::mutex mu;
  mutable std::vector<std::vector<std::pair<std::string, std::string>>> forms;

  [[nodiscard]] std::string_view client_id() const override { return "rux-client"; }
  [[nodiscard]] std::expected<TokenSet, TokenRequestError> request_tokens(
      std::span<const FormField> form) const override {
    ++calls;
    {
      std::lock_guard lock(mu);
      forms.emplace_back();
      for (const auto& [k, v] : form) forms.back().emplace_back(std::string(k), std::string(v));
    }
    if (during) during();
    return answer;
  }
};

struct HostedSetup {
  HostedSetup() {
    state.clock = clock;
    state.sleeper = sleeper;
    state.ids = std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(11));
    state.stores = store::Stores::in_memory(clock, clock);
    state.identity = identity;
    state.oidc_client = oidc;
    auto key = AesGcmKey::from_bytes(std::string(32, 'k'));
    state.sealer = std::make_shared<const vault::Sealer>(*key, std::make_shared<SeededRandom>(7));
    auto c = std::make_shared<ServiceConfig>();
    c->auth_mode = AuthMode::Zitadel;
    c->secure_cookies = false;
    config = c;
    state.config = c;

    OrganisationRecord o;
    o.id = "o1";
    o.slug = "one";
    o.name = "One";
    o.created_at = o.updated_at = clock->now();
    UserRecord u = new_user_record(NewUser{.id = "u1", .organisation_id = "o1", .email = "ana@example.com",
                                           .display_name = "Ana", .role = UserRole::Owner,
                                           .identity = UserIdentity{"https://issuer.example", "sub-1"}},
                                   clock->now());
    EXPECT_TRUE(state.stores.organisations->create_organisation_with_owner(o, u, {}));
  }

  // Changes the configuration; the state keeps pointing at it.
  ServiceConfig& settings() { return *config; }

  // A session of u1 made now, holding `refresh_token` sealed when given; its token.
  std::string add_session(std::optional<std::string> refresh_token = "refresh-1",
                          std::optional<std::string> id_token = "id-1") {
    MintedSession minted = mint_local_owner_session(random, clock->now(), "u1", "o1");
    minted.record.auth_method = "password";
    minted.record.refresh_token_enc = *seal_session_token(state, minted.record.token_hash, refresh_token);
    minted.record.id_token_enc = *seal_session_token(state, minted.record.token_hash, id_token);
    EXPECT_TRUE(state.stores.sessions->create_session(minted.record));
    return minted.token;
  }

  // A member u2 of o1 ("Bo") with a fresh session; the session's token.
  std::string member_session() {
    UserRecord m = new_user_record(NewUser{.id = "u2", .organisation_id = "o1", .email = "bo@example.com",
                                           .display_name = "Bo", .role = UserRole::Member,
                                           .identity = UserIdentity{"https://issuer.example", "sub-2"}},
                                   clock->now());
    EXPECT_TRUE(state.stores.users->create_user(m, {}));
    MintedSession minted = mint_local_owner_session(random, clock->now(), "u2", "o1");
    EXPECT_TRUE(state.stores.sessions->create_session(minted.record));
    return minted.token;
  }

  [[nodiscard]] std::optional<SessionRecord> stored(std::string_view token) {
    return state.stores.sessions->get_session(session_token_hash(token)).value();
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 0});
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  std::shared_ptr<FakeIdentityBackend> identity = std::make_shared<FakeIdentityBackend>();
  std::shared_ptr<FakeOidcClient> oidc = std::make_shared<FakeOidcClient>();
  std::shared_ptr<ServiceConfig> config;
  SeededRandom random{42};
  AppState state;
};

}  // namespace rux::testing
