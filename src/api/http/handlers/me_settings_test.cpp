// The person's own settings through the router over the hosted test setup (the owner
// Ana of "one", linked to the subject sub-1 at a scripted identity back end): changing
// the name and language, the picture routes, and the second-factor routes with their
// gates, on the desktop (mode `local`) and on a hosted installation.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/outbox_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

class MeSettingsRoutes : public ::testing::Test {
 protected:
  MeSettingsRoutes() { token_ = hosted_.add_session(); }

  Called call(std::string_view method, std::string_view target, std::optional<std::string> body = std::nullopt,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + token_);
    return http::testing::call_route(http::testing::borrowed(hosted_.state), method, target, std::move(body),
                                     std::move(headers));
  }

  static std::string error_of(const Called& c) { return std::to_string(c.status) + " " + c.error(); }

  // The changed fields of each user.updated event of "one", in order.
  std::vector<std::vector<std::string>> user_updates() {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                                     Timestamp{4'000'000'000, 0}, std::nullopt, 100);
    std::vector<std::vector<std::string>> out;
    for (const OutboxEvent& e : page->items) {
      auto envelope = events::EventEnvelope::decode(e.payload);
      if (const auto* updated = envelope->payload.get<events::UserUpdated>()) out.push_back(updated->changed_fields);
    }
    return out;
  }

  UserRecord stored_user() { return *hosted_.state.stores.users->get_user("o1", "u1").value(); }

  void age_session() { hosted_.clock->advance_nanos(601'000'000'000); }

  rux::testing::HostedSetup hosted_;
  std::string token_;
};

TEST_F(MeSettingsRoutes, UpdateMeTrimsWritesOnceAndAnswersTheNewPage) {
  hosted_.settings().auth_mode = AuthMode::Local;
  Called a = call("PATCH", "/v1/me", R"({"display_name":" Ada ","locale":"de"})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json().at("user").at("display_name"), "Ada");
  EXPECT_EQ(a.json().at("user").at("locale"), "de");
  EXPECT_EQ(stored_user().display_name, "Ada");
  // The search keys follow the name.
  const auto prefixes = stored_user().search_prefixes;
  EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), "ada"), prefixes.end());
  EXPECT_EQ(user_updates(), (std::vector<std::vector<std::string>>{{"display_name", "locale"}}));

  // The same values again, and an empty body, write nothing.
  EXPECT_EQ(call("PATCH", "/v1/me", R"({"display_name":"Ada","locale":"de"})").status, 200);
  EXPECT_EQ(call("PATCH", "/v1/me", "{}").status, 200);
  EXPECT_EQ(user_updates().size(), 1u);
  // null clears the language: the organisation's default applies.
  a = call("PATCH", "/v1/me", R"({"locale":null})");
  EXPECT_TRUE(a.json().at("user").at("locale").is_null());
  EXPECT_EQ(stored_user().locale, std::nullopt);
  EXPECT_EQ(user_updates().back(), (std::vector<std::string>{"locale"}));
  // The desktop's back end manages no users: nothing was sent there.
  EXPECT_TRUE(hosted_.identity->taken_calls().empty());
}

TEST_F(MeSettingsRoutes, UpdateMeRefusals) {
  struct Case {
    std::string body;
    std::string error;  // prefix of "<status> <code>: <message>"
  };
  const std::vector<Case> cases = {
      {R"({"nickname":"x"})", "422 invalid_body: Failed to deserialize the JSON body into the target type: "},
      {R"({"locale":"pt"})", "422 invalid_body: Failed to deserialize the JSON body into the target type: "},
      {R"({"display_name":"   "})", "422 validation_failed: display_name must not be empty"},
      {R"({"display_name":")" + std::string(81, 'a') + R"("})",
       "422 validation_failed: display_name must be at most 80 characters"},
      {"{\"display_name\":\"a\\tb\"}", "422 validation_failed: display_name must not contain control characters"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(call("PATCH", "/v1/me", c.body));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.body;
  }
  EXPECT_EQ(call("PATCH", "/v1/me", R"({"display_name":")" + std::string(80, 'a') + R"("})").status, 200);

  // An outside issuer owns the name, even an unchanged one; the language still works.
  hosted_.settings().auth_mode = AuthMode::External;
  EXPECT_EQ(error_of(call("PATCH", "/v1/me", R"({"display_name":"Ana"})")),
            "422 unsupported: the identity provider manages your name");
  EXPECT_EQ(call("PATCH", "/v1/me", R"({"locale":"fr"})").status, 200);
}

TEST_F(MeSettingsRoutes, ANameChangeReachesABackEndThatManagesUsersFirst) {
  hosted_.identity->caps.user_management = true;
  ASSERT_EQ(call("PATCH", "/v1/me", R"({"display_name":"Ana"})").status, 200);
  EXPECT_TRUE(hosted_.identity->taken_calls().empty());  // unchanged: not sent
  ASSERT_EQ(call("PATCH", "/v1/me", R"({"display_name":"Ana Maria"})").status, 200);
  EXPECT_EQ(hosted_.identity->taken_calls(), (std::vector<std::string>{"set_user_name sub-1 Ana Maria"}));

  // A back end that refuses leaves the record as it was.
  hosted_.identity->name_change = std::unexpected(IdentityError{IdentityError::Kind::Unavailable, "down"});
  const Called a = call("PATCH", "/v1/me", R"({"display_name":"Anna"})");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json().at("error").at("code"), "identity_unavailable");
  EXPECT_EQ(stored_user().display_name, "Ana Maria");
}

TEST_F(MeSettingsRoutes, ThePictureOnTheDesktop) {
  hosted_.settings().auth_mode = AuthMode::Local;
  EXPECT_EQ(error_of(call("PUT", "/v1/me/avatar", std::string("\x89PNG\r\n", 6), {{"content-type", "image/png"}})),
            "422 validation_failed: this installation can't serve uploaded images by address");
  const Called large = call("PUT", "/v1/me/avatar", std::string(524289, 'x'), {{"content-type", "image/png"}});
  EXPECT_EQ(error_of(large), "413 image_too_large: the image can be at most 512 KiB");
  EXPECT_EQ(large.json().at("error").at("details").at("max_bytes"), 524288);

  // Removing works, and writes nothing when there is no picture.
  const Called removed = call("DELETE", "/v1/me/avatar");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_TRUE(user_updates().empty());

  // An uploaded picture goes; an outside picture address stays.
  UserRecord before = stored_user();
  UserRecord with_picture = before;
  with_picture.avatar = ImageName{std::string(64, 'a'), ImageFormat::Png};
  with_picture.avatar_url = "https://pictures.example/ana.png";
  ASSERT_TRUE(hosted_.state.stores.users->update_user(before, with_picture, {}));
  const Called again = call("DELETE", "/v1/me/avatar");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json().at("user").at("avatar_url"), "https://pictures.example/ana.png");
  EXPECT_EQ(stored_user().avatar, std::nullopt);
  EXPECT_EQ(user_updates(), (std::vector<std::vector<std::string>>{{"avatar"}}));
}

TEST_F(MeSettingsRoutes, SecondFactorsOnTheDesktopAreUnsupported) {
  hosted_.settings().auth_mode = AuthMode::Local;
  const std::string mfa = "422 unsupported: MFA is not supported by this installation's identity provider";
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/v1/me/mfa"},
           {"POST", "/v1/me/mfa/totp"},
           {"DELETE", "/v1/me/mfa/totp"},
           {"POST", "/v1/me/mfa/passkeys/options"},
           {"DELETE", "/v1/me/mfa/passkeys/pk-1"}}) {
    EXPECT_EQ(error_of(call(method, target, method == "POST" ? std::optional<std::string>("") : std::nullopt)), mfa)
        << method << " " << target;
  }
  EXPECT_EQ(error_of(call("POST", "/v1/me/mfa/totp/verify", R"({"code":"123456"})")), mfa);
}

TEST_F(MeSettingsRoutes, HostedSecondFactors) {
  hosted_.identity->caps = Capabilities{.session_login = true, .passkeys = true, .totp = true};
  hosted_.identity->mfa = MfaStatus{.passkeys = {PasskeyInfo{"pk-1", "MacBook"}}, .has_password = true, .has_totp = false};
  Called a = call("GET", "/v1/me/mfa");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body,
            R"({"available":{"passkeys":true,"totp":true},"passkeys":[{"id":"pk-1","name":"MacBook"}],"totp":false})");

  // A fresh session enrols; the secret's answer is never cached.
  a = call("POST", "/v1/me/mfa/totp", "");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.all("cache-control"), (std::vector<std::string>{"no-store"}));
  EXPECT_EQ(a.json().at("secret"), "ABC");
  EXPECT_EQ(a.json().at("uri"), "otpauth://totp/Rux:ana%40example.com%20%28One%29?secret=ABC&issuer=Rux");
  EXPECT_EQ(call("POST", "/v1/me/mfa/totp/verify", R"({"code":" 12 "})").status, 204);
  hosted_.identity->verify = std::unexpected(IdentityError{IdentityError::Kind::Rejected, "wrong"});
  EXPECT_EQ(error_of(call("POST", "/v1/me/mfa/totp/verify", R"({"code":"1"})")), "401 invalid_code: the code is not valid");
  EXPECT_EQ(call("POST", "/v1/me/mfa/totp/verify", R"({"code":"1","x":1})").status, 422);

  const Called options = call("POST", "/v1/me/mfa/passkeys/options", "");
  ASSERT_EQ(options.status, 200) << options.body;
  EXPECT_EQ(options.body, R"({"passkey_id":"pk-1","public_key":{"challenge":"c"}})");
  EXPECT_EQ(call("POST", "/v1/me/mfa/passkeys", R"({"passkey_id":"pk-1","credential":{"id":"x"},"name":" Phone "})").status,
            204);
  hosted_.identity->passkey_finish = std::unexpected(IdentityError{IdentityError::Kind::InvalidCredentials, ""});
  EXPECT_EQ(error_of(call("POST", "/v1/me/mfa/passkeys", R"({"passkey_id":"pk-1","credential":{},"name":"P"})")),
            "422 passkey_rejected: the passkey could not be verified");
  const Called long_name =
      call("POST", "/v1/me/mfa/passkeys", R"({"passkey_id":"p","credential":{},"name":")" + std::string(61, 'n') + "\"}");
  EXPECT_EQ(long_name.json().at("error").at("details").at("max"), 60);
  EXPECT_EQ(hosted_.identity->taken_calls(),
            (std::vector<std::string>{"start_totp sub-1", "verify_totp sub-1  12 ", "verify_totp sub-1 1",
                                      "start_passkey sub-1 localhost", R"(finish_passkey sub-1 pk-1 {"id":"x"} Phone)",
                                      "finish_passkey sub-1 pk-1 {} P"}));

  // Removing something that isn't there is done.
  hosted_.identity->removal = std::unexpected(IdentityError{IdentityError::Kind::NotFound, ""});
  EXPECT_EQ(call("DELETE", "/v1/me/mfa/totp").status, 204);
  EXPECT_EQ(call("DELETE", "/v1/me/mfa/passkeys/pk-9").status, 204);
}

TEST_F(MeSettingsRoutes, AnOldSessionEnrolsNothing) {
  hosted_.identity->caps = Capabilities{.session_login = true, .passkeys = true, .totp = true};
  age_session();
  struct Case {
    MfaStatus status;
    std::string methods;
  };
  // A person who can confirm is asked to; one who cannot yet is refused all the same,
  // so a stolen old session cannot plant the first authenticator.
  for (const Case& c : std::vector<Case>{{MfaStatus{.passkeys = {}, .has_password = false, .has_totp = true}, R"(["totp"])"},
                                         {MfaStatus{}, "[]"}}) {
    hosted_.identity->mfa = c.status;
    for (const auto& [target, body] : std::vector<std::pair<std::string, std::string>>{
             {"/v1/me/mfa/totp", ""},
             {"/v1/me/mfa/totp/verify", R"({"code":"1"})"},
             {"/v1/me/mfa/passkeys/options", ""},
             {"/v1/me/mfa/passkeys", R"({"passkey_id":"p","credential":{},"name":"P"})"}}) {
      const Called a = call("POST", target, body);
      EXPECT_EQ(error_of(a), "403 step_up_required: confirm it's you to continue") << target;
      EXPECT_EQ(boost::json::serialize(a.json().at("error").at("details").at("methods")), c.methods) << target;
    }
  }
  EXPECT_TRUE(hosted_.identity->taken_calls().empty());

  // Removing a factor takes the full step-up gate: it names the ways to add one.
  const Called removal = call("DELETE", "/v1/me/mfa/totp");
  EXPECT_EQ(error_of(removal).substr(0, 22), "403 no_step_up_method:");
  EXPECT_EQ(boost::json::serialize(removal.json().at("error").at("details").at("setup")), R"(["passkey","totp"])");
  EXPECT_TRUE(hosted_.identity->taken_calls().empty());
}

}  // namespace
}  // namespace rux::http
