#include "records/user_record.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::failure_after;
using testing::kHex64;
using testing::kUserFull;
using testing::kUserPlain;
using testing::outcome;
using testing::replace;

TEST(UserRecord, ValuesOfStoredTexts) {
  auto full = read_record<UserRecord>(kUserFull);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->avatar, (ImageName{kHex64, ImageFormat::Webp}));
  EXPECT_EQ(full->identity, (UserIdentity{"https://issuer.example", "sub-1"}));
  EXPECT_EQ(full->display_name, "Ada \"Countess\" Lovelace\n");
  EXPECT_EQ(full->invite_sent_at, (Timestamp{-62'135'596'800, 7}));
  // Nested records in their array form too.
  const std::string nested_arrays =
      R"(["u","o","e","e","n",["x"],"admin","deactivated",false,null,null,null,"2024-01-01T00:00:00Z",)"
      R"("2024-01-01T00:00:00Z",["v","2024-01-01T00:00:00Z"],["iss","sub"]])";
  auto user = read_record<UserRecord>(nested_arrays);
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ(user->terms, (TermsAcceptance{"v", Timestamp{1'704'067'200, 0}}));
  EXPECT_EQ(user->identity, (UserIdentity{"iss", "sub"}));
  EXPECT_EQ(user->status, UserStatus::Deactivated);
}

TEST(UserRecord, Failures) {
  struct Bad {
    std::string_view from, to, fragment, message;
  };
  const std::string upper = std::string(kHex64).replace(0, 1, "A");
  const Bad cases[] = {
      {R"("role":"member")", R"("role":"Owner")", R"("Owner")",
       "unknown variant `Owner`, expected one of `owner`, `admin`, `member`"},
      {R"("status":"invited")", R"("status":null)", R"("status":n)", "expected value"},
      {R"("search_prefixes":[])", R"("search_prefixes":null)", "null", "invalid type: null, expected a sequence"},
      {R"("platform_admin":false)", R"("platform_admin":null)", "null", "invalid type: null, expected a boolean"},
      {R"("platform_admin":false)", R"("platform_admin":0)", ":0", "invalid type: integer `0`, expected a boolean"},
      {R"("created_at":"2024-01-01T00:00:00Z")", R"("created_at":null)", R"("created_at":null)",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {R"("created_at":"2024-01-01T00:00:00Z")", R"("created_at":"2024-01-01T25:00:00Z")", "25:00:00Z\"",
       "input is out of range"},
      {R"("terms":null)", R"("terms":{"version":"v"})", R"({"version":"v"})", "missing field `accepted_at`"},
      {R"("identity":null)", R"("identity":{"issuer":"i","subject":5})", R"("subject":5)",
       "invalid type: integer `5`, expected a string"},
      {R"("identity":null)", R"("identity":"i")", R"("identity":"i")",
       "invalid type: string \"i\", expected struct UserIdentity"},
      {R"("email":"b@x.io")", R"("email":"b@x.io\u")", R"(\u")", "invalid escape"},
  };
  for (const auto& c : cases) {
    const std::string text = replace(kUserPlain, c.from, c.to);
    EXPECT_EQ(outcome(read_record<UserRecord>(text)), failure_after(text, c.fragment, c.message)) << c.to;
  }

  // Image names: exactly 64 lower-case digits and one of four extensions.
  for (const std::string& avatar : {upper + ".png", kHex64.substr(1) + ".png", kHex64 + "0.png", kHex64 + ".jpeg",
                                    kHex64 + ".PNG", kHex64, kHex64 + ".png.png", "." + kHex64 + ".png"}) {
    const std::string text = replace(kUserPlain, R"("avatar":null)", R"("avatar":")" + avatar + "\"");
    EXPECT_EQ(outcome(read_record<UserRecord>(text)), failure_after(text, avatar + "\"", "not an image name")) << avatar;
  }
  for (std::string_view ext : {"png", "jpg", "webp", "svg"}) {
    const std::string text = replace(kUserPlain, R"("avatar":null)", R"("avatar":")" + kHex64 + "." + std::string(ext) + "\"");
    EXPECT_EQ(outcome(read_record<UserRecord>(text)), text);
  }
}

TEST(UserRecord, SearchPrefixes) {
  UserRecord user;
  set_user_email_and_name(user, " \tAda@Example.COM\u00a0", "Ada Lovelace");
  EXPECT_EQ(user.email, "Ada@Example.COM");
  EXPECT_EQ(user.email_lower, "ada@example.com");
  // 15 of the address, 9 more of the whole name ("ada " to "ada lovelace"), 8 of "lovelace".
  EXPECT_EQ(user.search_prefixes.size(), 32u);
  EXPECT_TRUE(std::is_sorted(user.search_prefixes.begin(), user.search_prefixes.end()));
  for (std::string_view key : {"a", "ada@example.com", "ada l", "ada lovelace", "lovel", "lovelace"})
    EXPECT_TRUE(user_matches_search(user, key)) << key;
  for (std::string_view key : {"lovelace ", "Ada", "ada@example.comx", "ovelace", ""})
    EXPECT_FALSE(user_matches_search(user, key)) << key;
  EXPECT_TRUE(user_matches_search(user, user_search_key("LOVE")));

  // Characters, not bytes; white space of any kind splits words; empty runs give nothing.
  const auto prefixes = search_prefixes("é@x", "Émile\u3000\u3000Zoë");
  for (std::string_view key : {"é", "é@", "é@x", "émile", "émile\u3000", "zo", "zoë"})
    EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), key), prefixes.end()) << key;
  for (const auto& p : prefixes) EXPECT_FALSE(p.empty());

  // A long name gives prefixes of at most 32 characters; a longer search matches on its
  // first 32.
  const std::string name = "Maximiliana Wilhelmina Theodora von Hohenzollern-Sigmaringen";
  set_user_email_and_name(user, "m@x.de", name);
  for (const auto& p : user.search_prefixes) EXPECT_LE(p.size(), kSearchPrefixChars);
  EXPECT_TRUE(user_matches_search(user, user_search_key(name.substr(0, 40))));
  EXPECT_EQ(user_search_key(name.substr(0, 40)), "maximiliana wilhelmina theodora ");
  EXPECT_EQ(user_search_key("ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"), "éééééééééééééééééééééééééééééééé");
}

TEST(UserRecord, NewUsers) {
  const Timestamp now{1'714'555'800, 0};
  const UserRecord invited = new_user_record(NewUser{"u1", "o1", " X@Y.z ", "X", UserRole::Admin, std::nullopt}, now);
  EXPECT_EQ(invited.status, UserStatus::Invited);
  EXPECT_EQ(invited.role, UserRole::Admin);
  EXPECT_EQ(invited.email, "X@Y.z");
  EXPECT_EQ(invited.email_lower, "x@y.z");
  EXPECT_EQ(invited.created_at, now);
  EXPECT_EQ(invited.updated_at, now);
  EXPECT_FALSE(invited.platform_admin);
  EXPECT_FALSE(invited.avatar || invited.avatar_url || invited.last_login_at || invited.terms || invited.locale ||
               invited.invite_sent_at);
  const UserRecord active =
      new_user_record(NewUser{"u2", "o1", "a@b.c", "A", UserRole::Member, UserIdentity{"iss", "sub"}}, now);
  EXPECT_EQ(active.status, UserStatus::Active);
  EXPECT_EQ(read_record<UserRecord>(write_record(active)), active);
}

}  // namespace
}  // namespace rux
