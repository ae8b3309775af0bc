#include "core/domain/organisations/shared_rules.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/page_cursor.hpp"
#include "core/identity/principal.hpp"
#include "records/conversation_records.hpp"
#include "records/job_record.hpp"

namespace rux {
namespace {

TEST(ImageServiceError, TheCodeFixesTheStatus) {
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"forbidden", 403},     {"access_revoked", 403},   {"no_image_provider", 403},   {"not_found", 404},
      {"too_large", 422},     {"image_refused", 422},    {"invalid_input", 422},       {"unsupported_type", 422},
      {"file_scanning", 409}, {"file_quarantined", 409}, {"file_scan_failed", 409},    {"billing_restricted", 402},
      {"usage_limit_reached", 402}, {"storage_limit_reached", 413}, {"image_failed", 502},
  };
  for (const auto& [code, status] : cases) {
    const AppError e = image_service_error(code, "m");
    EXPECT_EQ(e.status, status) << code;
    EXPECT_EQ(e.text(), code + ": m");
  }
  for (const char* unknown : {"Forbidden", "", "timeout"}) {
    EXPECT_EQ(image_service_error(unknown, "down").text(), "images_unavailable: down") << unknown;
    EXPECT_EQ(image_service_error(unknown, "down").status, 503);
  }
}

TEST(Placeholders, NewOnesHaveNoNameAndGoStaleAfterTenMinutes) {
  const Timestamp now{1'800'000'000, 0};
  const PlaceholderRecord p = new_placeholder("p1", "o1", ChatPlatform::Teams, "T1", "U1", now);
  EXPECT_EQ(p, (PlaceholderRecord{"p1", "o1", ChatPlatform::Teams, "T1", "U1", "", now}));
  EXPECT_TRUE(placeholder_time_is_stale(std::nullopt, now));
  EXPECT_FALSE(placeholder_time_is_stale(now.plus_seconds(-600), now));
  EXPECT_TRUE(placeholder_time_is_stale(now.plus_seconds(-600).plus_nanos(-1), now));
  EXPECT_FALSE(placeholder_time_is_stale(now.plus_seconds(5), now));
}

TEST(GroupTexts, KeysSortedListsInInputOrder) {
  const auto grouped = group_texts({{"b", "1"}, {"a", "2"}, {"b", "0"}});
  EXPECT_EQ(grouped, (std::map<std::string, std::vector<std::string>>{{"a", {"2"}}, {"b", {"1", "0"}}}));
}

TEST(SetReplyText, ReplacesTheSecondBlocksTextOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"content":[{"type":"a"},{"type":"text","text":"old"}]},{"content":[1,{}]}])",
       R"([{"content":[{"type":"a"},{"type":"text","text":"new"}]},{"content":[1,{}]}])"},
      {R"([{"content":[{"type":"a"},{"type":"text"}]}])", R"([{"content":[{"type":"a"},{"type":"text","text":"new"}]}])"},
      {R"( [ {"content": [ {"type":"a"} ] } ] )", R"([{"content":[{"type":"a"}]}])"},
      {"[]", "[]"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(set_reply_text(in, "new").value(), out) << in;
  EXPECT_EQ(set_reply_text("{", "x").error().text(), "internal: an internal error occurred");
}

TEST(FormerMemberMention, OnlyTheErasedPersonsLinks) {
  EXPECT_EQ(former_member_mention("u1", "r9", "u1", "[@Ana](rux-user:u1)"), "[@Former member](rux-user:r9)");
  EXPECT_EQ(former_member_mention("u1", "r9", "u2", "[@Bo](rux-user:u2)"), "[@Bo](rux-user:u2)");
}

TEST(TurnJobs, WhoStartedItAndWhetherItIsTheConversations) {
  JobRecord job;
  job.job_type = "agent.turn";
  job.organisation_id = "o1";
  job.resource_id = "c1";
  job.created_by = "u2";
  job.payload = boost::json::parse(R"({"principal_type":"service_identity"})");
  EXPECT_EQ(turn_job_actor(job), (ActorRef{ActorKind::ServiceIdentity, "u2"}));
  job.payload = boost::json::parse(R"({"principal_type":"Service_identity"})");
  EXPECT_EQ(turn_job_actor(job), (ActorRef{ActorKind::User, "u2"}));
  JobRecord anonymous;
  EXPECT_EQ(turn_job_actor(anonymous), (ActorRef{ActorKind::User, ""}));

  Principal caller;
  caller.user.id = "u1";
  caller.user.organisation_id = "o1";
  ConversationRecord conversation;
  conversation.id = "c1";
  conversation.user_id = "u3";
  EXPECT_FALSE(is_conversation_turn_job(caller, conversation, job, false));  // started by someone else
  EXPECT_TRUE(is_conversation_turn_job(caller, conversation, job, true));
  job.created_by = "u3";
  EXPECT_TRUE(is_conversation_turn_job(caller, conversation, job, false));
  job.job_type = "agent.workspace_turn";
  EXPECT_TRUE(is_conversation_turn_job(caller, conversation, job, false));
  for (auto change : std::vector<void (*)(JobRecord&)>{[](JobRecord& j) { j.job_type = "files.scan"; },
                                                       [](JobRecord& j) { j.resource_id.reset(); },
                                                       [](JobRecord& j) { j.organisation_id = "o2"; }}) {
    JobRecord other = job;
    change(other);
    EXPECT_FALSE(is_conversation_turn_job(caller, conversation, other, true));
  }
}

TEST(CredentialName, TrimmedAndChecked) {
  EXPECT_EQ(check_credential_name("  prod-key-1 ").value(), "prod-key-1");
  EXPECT_EQ(check_credential_name(std::string(64, 'a')).value(), std::string(64, 'a'));
  EXPECT_EQ(check_credential_name("   ").error().reason, "required");
  for (const std::string& bad : std::vector<std::string>{"Prod", "-key", "key-", "a_b", std::string(65, 'a')}) {
    const AppError e = check_credential_name(bad).error();
    EXPECT_EQ(e.reason, "invalid_credential_name") << bad;
    EXPECT_EQ(e.field, "name");
  }
  EXPECT_EQ(credential_last4("sk-abcdef123"), "f123");
}

TEST(ApprovalListCursor, TheTwoTextsJoined) {
  EXPECT_EQ(decode_cursor(approval_list_cursor("2026-01-01", "app-1")).value(), "2026-01-01/app-1");
}

TEST(EmailDomainAllowed, OnlyEntraAndOnlyAnExactDomain) {
  const std::vector<std::string> domains = {"acme.com"};
  EXPECT_TRUE(email_domain_allowed(IdentityProviderKind::Entra, domains, "ana@acme.com"));
  EXPECT_TRUE(email_domain_allowed(IdentityProviderKind::Entra, domains, "a@b@acme.com"));
  EXPECT_TRUE(email_domain_allowed(IdentityProviderKind::Entra, domains, "acme.com"));
  EXPECT_FALSE(email_domain_allowed(IdentityProviderKind::Entra, domains, "ana@Acme.com"));
  EXPECT_FALSE(email_domain_allowed(IdentityProviderKind::Entra, {}, "ana@acme.com"));
  EXPECT_FALSE(email_domain_allowed(IdentityProviderKind::Saml, domains, "ana@acme.com"));
  EXPECT_FALSE(email_domain_allowed(IdentityProviderKind::Oidc, domains, "ana@acme.com"));
}

TEST(ErrorAnswers, DeletedSpaceAndIdentityInUse) {
  EXPECT_EQ(deleted_space_not_found().text(), "not_found: deleted space not found");
  const AppError in_use = identity_in_use_error(3);
  EXPECT_EQ(in_use.status, 409);
  EXPECT_EQ(in_use.text(), "identity_in_use: flow triggers run as this identity; deactivate them first");
  EXPECT_EQ(boost::json::serialize(*in_use.details), R"({"trigger_count":3})");
}

}  // namespace
}  // namespace rux
