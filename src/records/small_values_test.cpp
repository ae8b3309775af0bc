#include "records/small_values.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"
#include "base/record_codec_impl.hpp"
#include "records/image_name.hpp"
#include "records/notify_fields.hpp"
#include "records/user_record.hpp"

namespace rux {
namespace {

// A member record carrying the notification pair, as channel members and conversation
// participants do.
struct MemberNotify {
  std::string user_id;
  std::optional<NotifyLevel> notify;
  bool notify_new_posts = false;
  friend bool operator==(const MemberNotify&, const MemberNotify&) = default;
};
constexpr auto describe(codec::Tag<MemberNotify>) {
  using R = MemberNotify;
  return codec::record("MemberNotify", codec::field("user_id", &R::user_id), codec::field("notify", &R::notify),
                       codec::field("notify_new_posts", &R::notify_new_posts).defaulted().omit_if_false());
}

TEST(SmallValues, FixedForms) {
  EXPECT_EQ(to_json_text(job_status_value(JobStatus::Dead)), R"("dead")");
  EXPECT_EQ(to_json_text(job_status_value(JobStatus::Queued)), R"("queued")");
  EXPECT_EQ(to_json_text(step_up_methods_value({})), "[]");
  const StepUpMethod methods[] = {StepUpMethod::Totp, StepUpMethod::Password, StepUpMethod::Issuer};
  EXPECT_EQ(to_json_text(step_up_methods_value(methods)), R"(["totp","password","issuer"])");

  const ErasePayload payload{"org-1", "u-1", "erased-7"};
  EXPECT_EQ(to_json_text(erase_payload_value(payload)),
            R"({"organisation_id":"org-1","pseudonym":"erased-7","user_id":"u-1"})");
  EXPECT_EQ(write_record(payload), R"({"organisation_id":"org-1","user_id":"u-1","pseudonym":"erased-7"})");
  EXPECT_EQ(read_record<ErasePayload>(to_json_text(erase_payload_value(payload))), payload);

  const std::string stem(64, 'f');
  EXPECT_EQ(image_name_to_string(ImageName{stem, ImageFormat::Webp}), stem + ".webp");
  EXPECT_EQ(image_name_to_string(ImageName{stem, ImageFormat::Jpg}), stem + ".jpg");
  EXPECT_EQ(parse_image_name(stem + ".jpg"), (ImageName{stem, ImageFormat::Jpg}));
  EXPECT_EQ(parse_image_name(stem + ".jpeg"), std::nullopt);
}

TEST(SmallValues, FieldWritersOfSharedEnums) {
  std::string out;
  codec::ObjectWriter w(out);
  w.field("scan_status", std::optional<ScanStatus>{})
      .field("status", FileStatus::Trashed)
      .field("default_locale", std::optional<Locale>{Locale::Hu})
      .field("interface_locale", std::optional<Locale>{})
      .field("status", std::optional<ConversationWorkStatus>{})
      .field("logo", std::optional<ImageName>{ImageName{std::string(64, 'a'), ImageFormat::Png}})
      .field("terms", std::optional<TermsAcceptance>{TermsAcceptance{"v1", Timestamp{0, 0}}})
      .field("identity", std::optional<UserIdentity>{})
      .field("app_approval", AppApprovalPolicy::OrgAdmins)
      .field("kind", EntryKind::Folder);
  w.close();
  EXPECT_EQ(out, R"({"scan_status":null,"status":"trashed","default_locale":"hu","interface_locale":null,)"
                 R"("status":null,"logo":")" + std::string(64, 'a') + R"(.png","terms":{"version":"v1",)"
                 R"("accepted_at":"1970-01-01T00:00:00Z"},"identity":null,"app_approval":"org_admins","kind":"folder"})");
  EXPECT_EQ(enum_spellings(codec::Tag<NotificationKind>{}).size(), 14u);
  EXPECT_EQ(enum_text(NotificationKind::WorkflowSucceeded), "workflow_succeeded");
  EXPECT_EQ(static_cast<int>(EntryKind::Folder), 0);
  EXPECT_EQ(static_cast<int>(EntryKind::File), 1);
  EXPECT_EQ(enum_from_text<MemberType>("service_identity"), MemberType::ServiceIdentity);
  EXPECT_EQ(enum_from_text<MemberType>("Service_identity"), std::nullopt);
}

TEST(SmallValues, NotifyPair) {
  auto write = [](std::optional<NotifyLevel> level) {
    const NotifyFields f = notify_fields_of(level);
    return write_record(MemberNotify{"u", f.notify, f.notify_new_posts});
  };
  EXPECT_EQ(write(NotifyLevel::NewPosts), R"({"user_id":"u","notify":"mentions","notify_new_posts":true})");
  EXPECT_EQ(write(NotifyLevel::Mentions), R"({"user_id":"u","notify":"mentions"})");
  EXPECT_EQ(write(std::nullopt), R"({"user_id":"u","notify":null})");
  EXPECT_EQ(write(NotifyLevel::All), R"({"user_id":"u","notify":"all"})");
  for (auto level : {std::optional<NotifyLevel>{}, std::optional{NotifyLevel::All}, std::optional{NotifyLevel::NewPosts},
                     std::optional{NotifyLevel::Mentions}, std::optional{NotifyLevel::None}}) {
    const auto back = read_record<MemberNotify>(write(level));
    ASSERT_TRUE(back);
    EXPECT_EQ(notify_level_of(NotifyFields{back->notify, back->notify_new_posts}), level);
  }
  // The flag wins whatever `notify` says; a missing `notify` is none.
  const auto odd = read_record<MemberNotify>(R"({"user_id":"u","notify":"none","notify_new_posts":true})");
  EXPECT_EQ(notify_level_of(NotifyFields{odd->notify, odd->notify_new_posts}), NotifyLevel::NewPosts);
  const auto bare = read_record<MemberNotify>(R"({"user_id":"u"})");
  EXPECT_EQ(notify_level_of(NotifyFields{bare->notify, bare->notify_new_posts}), std::nullopt);
}

}  // namespace
}  // namespace rux

RUX_RECORD_CODEC(rux::MemberNotify)
