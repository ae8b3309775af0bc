// An organisation's conversation settings: what an update changes and records, and who
// may read or change them.
#include "core/domain/organisations/conversation_settings.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/people_extra_store.hpp"

namespace rux {
namespace {

UpdateOrganisationConversationSettings body(std::string_view json) {
  return read_request_body<UpdateOrganisationConversationSettings>(json).value();
}

TEST(ConversationSettingsUpdate, ChangesOnlyWhatDiffersRetentionFirst) {
  const OrganisationConversationSettings defaults;
  const OrganisationConversationSettings thirty{.retention_days = 30, .email_previews = false};
  struct Case {
    OrganisationConversationSettings stored;
    std::string body;
    OrganisationConversationSettings next;
    std::vector<ConversationSettingChange> changes;
  };
  const std::vector<Case> cases = {
      {defaults, "{}", defaults, {}},
      {defaults, R"({"retention_days":30})", thirty, {{"retention", "", "30"}}},
      {thirty, R"({"retention_days":null})", defaults, {{"retention", "30", ""}}},
      {thirty, R"({"retention_days":30,"email_previews":false})", thirty, {}},
      {thirty, R"({"email_previews":null})", thirty, {}},
      {defaults, R"({"email_previews":true,"retention_days":1})", {1, true},
       {{"retention", "", "1"}, {"email_previews", "false", "true"}}},
      {defaults, R"({"retention_days":3650})", {3650, false}, {{"retention", "", "3650"}}},
      // A value equal to the stored one is no change and is not range-checked.
      {{0, false}, R"({"retention_days":0})", {0, false}, {}},
  };
  for (const Case& c : cases) {
    auto update = plan_conversation_settings_update(c.stored, body(c.body));
    ASSERT_TRUE(update) << c.body;
    EXPECT_EQ(update->next, c.next) << c.body;
    EXPECT_EQ(update->changes, c.changes) << c.body;
  }
  for (const char* out_of_range : {R"({"retention_days":0})", R"({"retention_days":3651,"email_previews":true})"}) {
    auto refused = plan_conversation_settings_update(defaults, body(out_of_range));
    ASSERT_FALSE(refused) << out_of_range;
    EXPECT_EQ(refused.error().text(), "validation_failed: retention_days must be between 1 and 3650");
    EXPECT_EQ(refused.error().field, "retention_days");
    EXPECT_EQ(refused.error().reason, "out_of_range");
    EXPECT_EQ(boost::json::serialize(*refused.error().details), R"({"min":1,"max":3650})");
  }
  for (const char* unreadable : {R"({"retention":1})", R"({"retention_days":-1})", R"({"retention_days":1.5})",
                                 R"({"email_previews":"yes"})"}) {
    EXPECT_FALSE(read_request_body<UpdateOrganisationConversationSettings>(unreadable)) << unreadable;
  }
}

class ConversationSettingsCallers : public ::testing::Test {
 protected:
  ConversationSettingsCallers() {
    auto& config = hosted_.settings();
    config.features.conversations_people = true;
    // A release level that started long ago opens the gate.
    EXPECT_TRUE(hosted_.state.stores.people_extra->add_release_level(
        ReleaseLevel{.level = 1, .label = "one", .since = Timestamp{1'000'000'000, 0}}));
  }

  Principal caller(UserRole role) {
    Principal p;
    p.user = *hosted_.state.stores.users->get_user("o1", "u1").value();
    p.user.role = role;
    p.organisation = *hosted_.state.stores.organisations->get_organisation("o1").value();
    return p;
  }

  testing::HostedSetup hosted_;
};

TEST_F(ConversationSettingsCallers, GateThenKeyThenRole) {
  EXPECT_TRUE(check_conversation_settings_caller(hosted_.state, caller(UserRole::Admin), "o1"));
  EXPECT_EQ(check_conversation_settings_caller(hosted_.state, caller(UserRole::Member), "o1").error().text(),
            "forbidden: this requires the admin or owner role");
  EXPECT_EQ(check_conversation_settings_caller(hosted_.state, caller(UserRole::Owner), "o2").error().text(),
            "not_found: organisation not found");
  Principal key = caller(UserRole::Owner);
  key.service_identity = ServiceIdentityDetails{.api_key_id = "k1", .share_link_id = {}, .key_expires_at = {}};
  EXPECT_EQ(check_conversation_settings_caller(hosted_.state, key, "o1").error().text(),
            "insufficient_scope: API keys never invite, mention or reach people");

  hosted_.settings().features.conversations_people = false;
  EXPECT_EQ(check_conversation_settings_caller(hosted_.state, key, "o1").error().text(),
            "not_found: conversation people not found");
}

}  // namespace
}  // namespace rux
