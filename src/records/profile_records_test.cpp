#include "records/profile_records.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace rux {
namespace {

const Timestamp kAt{1'700'000'000, 0};

// The texts joined; built by appending, which keeps g++ 12's bounds warnings quiet.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}
constexpr const char* kAtText = "2023-11-14T22:13:20Z";

UserProfileRecord bare_profile() {
  UserProfileRecord p;
  p.organisation_id = "o1";
  p.user_id = "u1";
  p.updated_at = kAt;
  return p;
}

TEST(ProfileRecords, UserProfilesAreWrittenInTheirKeyOrderWithNewPostsFolded) {
  UserProfileRecord p = bare_profile();
  p.notifications.levels = {{"group", NotifyLevel::NewPosts}, {"direct", NotifyLevel::All}};
  p.notifications.email_off = {NotificationKind::Invite};
  p.notifications.delivery["mention"] = KindDelivery{DeliveryMethod::Chat, DeliveryFrequency::Weekly};
  EXPECT_EQ(write_record(p),
            cat(R"({"organisation_id":"o1","user_id":"u1","title":null,"about":null,"status":null,)"
                R"("do_not_disturb_until":null,"notifications":{"levels":{"direct":"all","group":"mentions"},)"
                R"("new_posts_levels":["group"],"email_off":["invite"],"daily_digest":false,)"
                R"("delivery":{"mention":{"method":"chat","frequency":"weekly"}}},"updated_at":")",
                kAtText, "\"}"));
  EXPECT_EQ(read_record<UserProfileRecord>(write_record(p)), p);

  // Without a new_posts level the list is left out.
  p.notifications.levels = {{"direct", NotifyLevel::Mentions}};
  EXPECT_EQ(write_record(p).find("new_posts_levels"), std::string::npos);
}

TEST(ProfileRecords, UserProfileBodiesReadWithDefaultsOrFail) {
  const std::string head = R"({"organisation_id":"o1","user_id":"u1",)";
  const std::string at = cat(R"("updated_at":")", kAtText, "\"");
  UserProfileRecord mentions = bare_profile();
  mentions.notifications.levels = {{"group", NotifyLevel::Mentions}};
  UserProfileRecord added = bare_profile();
  added.notifications.levels = {{"direct", NotifyLevel::All}, {"group", NotifyLevel::NewPosts}};
  UserProfileRecord away = bare_profile();
  away.status = CustomStatus{std::nullopt, "away", std::nullopt};

  const struct {
    std::string body;
    std::variant<UserProfileRecord, const char*> expected;  // the record, or a part of the failure
  } cases[] = {
      {cat(" ", head, at, "} "), bare_profile()},
      {cat(head, R"("extra":[1,{"x":2}],)", at, "}"), bare_profile()},
      {cat(head, R"("notifications":{"levels":{"group":"mentions"}},)", at, "}"), mentions},
      {cat(head, R"("notifications":{"levels":{"direct":"all"},"new_posts_levels":["group"]},)", at, "}"), added},
      {cat(head, R"("status":{"text":"away"},)", at, "}"), away},
      {cat(head, R"("title":null,"about":null,"status":null,"do_not_disturb_until":null,)", at, "}"), bare_profile()},
      {cat(head.substr(0, head.size() - 1), "}"), "missing field `updated_at`"},
      {cat(head, R"("status":7,)", at, "}"), "invalid type"},
      {cat(head, R"("title":"a","title":"b",)", at, "}"), "duplicate field `title`"},
      {cat(head, at, "}x"), "trailing"},
      {cat(head, R"("notifications":{"levels":{"group":"loud"}},)", at, "}"), "unknown variant `loud`"},
      {cat(head, R"("notifications":{"delivery":{"mention":{"method":"email"}}},)", at, "}"),
       "missing field `frequency`"},
      {cat(head, R"("notifications":{"email_off":["nothing"]},)", at, "}"), "unknown variant `nothing`"},
  };
  for (const auto& c : cases) {
    auto read = read_record<UserProfileRecord>(c.body);
    if (const auto* record = std::get_if<UserProfileRecord>(&c.expected)) {
      ASSERT_TRUE(read) << c.body << ": " << read.error().message;
      EXPECT_EQ(*read, *record) << c.body;
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_NE(read.error().message.find(std::get<const char*>(c.expected)), std::string::npos)
          << c.body << ": " << read.error().message;
    }
  }
}

TEST(ProfileRecords, AgentProfilesAndSpaceSettingsTakeTheirDefaults) {
  const std::string at = cat(R"("updated_at":")", kAtText, "\"");
  auto agent =
      read_record<AgentProfileRecord>(cat(R"({"organisation_id":"o1","workspace_id":"s1","agent_id":"a1",)", at, "}"));
  ASSERT_TRUE(agent) << agent.error().message;
  EXPECT_TRUE(agent->may_start_conversations);
  EXPECT_FALSE(agent->owner_user_id);
  auto off = read_record<AgentProfileRecord>(
      cat(R"({"organisation_id":"o1","workspace_id":"s1","agent_id":"a1","may_start_conversations":false,)", at, "}"));
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->may_start_conversations);
  EXPECT_EQ(read_record<AgentProfileRecord>(write_record(*off)), *off);

  auto settings = read_record<WorkspaceConversationSettingsRecord>(
      cat(R"({"organisation_id":"o1","workspace_id":"s1","retention_days":null,)", at, "}"));
  ASSERT_TRUE(settings) << settings.error().message;
  WorkspaceConversationSettingsRecord defaults;
  defaults.organisation_id = "o1";
  defaults.workspace_id = "s1";
  defaults.updated_at = kAt;
  EXPECT_EQ(*settings, defaults);
  EXPECT_EQ(write_record(defaults),
            cat(R"({"organisation_id":"o1","workspace_id":"s1","agent_conversations":"private_allowed",)"
                R"("invites":"participants","retention_days":null,"email_previews":false,)",
                at, "}"));
  defaults.agent_conversations_channel_id = "ch1";
  defaults.retention_days = 7;
  EXPECT_NE(write_record(defaults).find(R"("agent_conversations_channel_id":"ch1","invites")"), std::string::npos);
  EXPECT_EQ(read_record<WorkspaceConversationSettingsRecord>(write_record(defaults)), defaults);
  EXPECT_FALSE(read_record<WorkspaceConversationSettingsRecord>(
      cat(R"({"organisation_id":"o1","workspace_id":"s1","invites":"anyone",)", at, "}")));
}

}  // namespace
}  // namespace rux
