// The signed-in person's page over a hosted setup: features by switches, mode and the
// release gate; the placeholder-name rule; the organisation view.
#include "core/identity/me.hpp"

#include <gtest/gtest.h>

#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/people_extra_store.hpp"

namespace rux {
namespace {

using testing::HostedSetup;

Principal owner(HostedSetup& setup) {
  auto p = load_user_principal(setup.state, SessionRecord{}, "o1", "u1");
  EXPECT_TRUE(p);
  return *p;
}

TEST(NameFromEmail, SuggestsANameFromTheLocalPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"ana.maria-lopez+news@example.com", "Ana Maria Lopez"},
      {"  ana@example.com ", "Ana"},
      {"j_r_r@x", "J R R"},
      {"..__@x", "..__@x"},   // no piece left: the whole trimmed address
      {"noat", "Noat"},
      {"ßtraße@x", "SStraße"},  // upper-casing may give several characters
      {"émile.zola@x", "Émile Zola"},
  };
  for (const auto& [email, name] : cases) EXPECT_EQ(name_from_email(email), name) << email;
}

TEST(Me, ThePlaceholderNameRule) {
  struct Case {
    const char* name;
    AuthMode mode;
    UserRole role;
    const char* display_name;
    bool placeholder;
  };
  const Case cases[] = {
      {"owner named Administrator", AuthMode::Zitadel, UserRole::Owner, "Administrator", true},
      {"owner named after the address", AuthMode::Local, UserRole::Owner, "Ana", true},
      {"case matters", AuthMode::Zitadel, UserRole::Owner, "ana", false},
      {"a name of their own", AuthMode::Zitadel, UserRole::Owner, "Ana Lopez", false},
      {"an admin", AuthMode::Zitadel, UserRole::Admin, "Administrator", false},
      {"an outside issuer names people itself", AuthMode::External, UserRole::Owner, "Administrator", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostedSetup setup;
    setup.settings().auth_mode = c.mode;
    Principal p = owner(setup);
    p.user.role = c.role;
    p.user.display_name = c.display_name;
    EXPECT_EQ(build_me(setup.state, p).name_is_placeholder, c.placeholder);
  }
}

TEST(Me, FeaturesFollowTheSwitchesTheModeAndTheGate) {
  HostedSetup setup;
  FeatureSwitches& f = setup.settings().features;
  f.flows = f.flow_connections = f.flow_authoring = f.flows_extended = f.flow_paths = true;
  f.collections = f.inbound_email = true;
  f.inbound_email_address = "in@example.com";
  f.conversations_channels = f.conversations_asks = f.conversations_mirror = true;
  f.drive_provider_configured = true;
  f.chat_platforms = {EnabledChatPlatform{ChatPlatformName::Teams, false}, EnabledChatPlatform{ChatPlatformName::Slack, true}};

  // Conversation people off: every conversation key is off, whatever the others say.
  Me me = build_me(setup.state, owner(setup));
  EXPECT_FALSE(me.features.conversations_people || me.features.conversations_channels ||
               me.features.conversations_asks || me.features.conversations_mirror);
  EXPECT_TRUE(me.features.workflows && me.features.workflows_paths && me.features.collections);
  EXPECT_TRUE(me.features.inbound_email && me.features.connectors && me.features.integrations);
  EXPECT_FALSE(me.features.sandbox);

  // On, with a rollout that began long ago: the gate opens them all.
  f.conversations_people = true;
  ASSERT_TRUE(setup.state.stores.people_extra->add_release_level(
      ReleaseLevel{1, "v1", setup.clock->now().plus_seconds(-86'400)}));
  me = build_me(setup.state, owner(setup));
  EXPECT_TRUE(me.features.conversations_people && me.features.conversations_channels &&
              me.features.conversations_asks && me.features.conversations_mirror);

  // The desktop: no flows or collections whatever the switches; inbound e-mail still
  // follows its own.
  setup.settings().auth_mode = AuthMode::Local;
  me = build_me(setup.state, owner(setup));
  EXPECT_FALSE(me.features.workflows || me.features.workflows_connections || me.features.workflows_authoring ||
               me.features.workflows_extended || me.features.workflows_paths || me.features.collections);
  EXPECT_TRUE(me.features.inbound_email);
  EXPECT_EQ(me.auth.mode, "local");
}

TEST(Me, PlatformAdminOnlyThroughASession) {
  HostedSetup setup;
  Principal p = owner(setup);
  p.user.platform_admin = true;
  EXPECT_TRUE(build_me(setup.state, p).platform_admin);
  p.session.reset();  // an issuer's access token
  EXPECT_FALSE(build_me(setup.state, p).platform_admin);
}

TEST(OrganisationView, CopiesTheRecordWithItsDefaults) {
  ServiceConfig config;
  config.public_base_url = "https://rux.example";
  OrganisationRecord r;
  r.id = "o1";
  r.user_count = -4;
  r.logo = ImageName{std::string(64, 'a'), ImageFormat::Png};
  OrganisationView v = organisation_view(r, config);
  EXPECT_EQ(v.user_count, 0u);
  EXPECT_EQ(v.default_locale, Locale::En);
  EXPECT_EQ(v.logo_url, "https://rux.example/api/v1/assets/logos/o1/" + std::string(64, 'a') + ".png");
  config.assets_origin = "https://assets.example";
  r.default_locale = Locale::Hu;
  r.user_count = 12;
  v = organisation_view(r, config);
  EXPECT_EQ(v.logo_url, "https://assets.example/v1/assets/logos/o1/" + std::string(64, 'a') + ".png");
  EXPECT_EQ(v.default_locale, Locale::Hu);
  EXPECT_EQ(v.user_count, 12u);
}

TEST(OrganisationView, LoadingAMissingOrganisation) {
  HostedSetup setup;
  EXPECT_TRUE(load_organisation(setup.state, "o1"));
  auto missing = load_organisation(setup.state, "o2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "organisation not found");
}

TEST(UserView, StoredLocalesAndPictures) {
  const std::pair<std::optional<std::string>, std::optional<Locale>> locales[] = {
      {std::nullopt, std::nullopt}, {" DE ", Locale::De}, {"el", Locale::El}, {"pt", std::nullopt},
      {"en-GB", std::nullopt}, {"e", std::nullopt}};
  for (const auto& [stored, read] : locales) EXPECT_EQ(read_stored_locale(stored), read) << stored.value_or("none");

  ServiceConfig config;
  UserRecord r;
  r.organisation_id = "o1";
  r.avatar_url = "https://idp.example/pic.png";
  EXPECT_EQ(user_view(r, config).avatar_url, "https://idp.example/pic.png");
  r.avatar = ImageName{std::string(64, 'b'), ImageFormat::Webp};
  EXPECT_EQ(user_view(r, config).avatar_url, "/api/v1/assets/avatars/o1/" + std::string(64, 'b') + ".webp");
  r.status = UserStatus::Deactivated;
  const User linked = user_view(r, config, ScimLinkFacts{.deactivated_by_scim = true});
  EXPECT_TRUE(linked.scim_managed && linked.deprovisioned_by_scim);
}

}  // namespace
}  // namespace rux
