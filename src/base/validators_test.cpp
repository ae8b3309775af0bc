#include "base/validators.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/random.hpp"

namespace rux {
namespace {

// The reason of a refusal, or "" for an accepted text.
std::string reason_of(const Result<std::string>& r) { return r ? "" : r.error().reason.value_or("?"); }

TEST(ValidateText, TrimsAndRefusesByTable) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string reason;  // "" when accepted
    std::string value;   // the answer when accepted
  };
  const Case cases[] = {
      {"  word  ", 10, "", "word"},
      {"   ", 10, "required", ""},
      {"", 10, "required", ""},
      {"\xE2\x80\x83word\xC2\xA0", 10, "", "word"},  // em space and no-break space trim
      {"abcde", 5, "", "abcde"},
      {"abcdef", 5, "too_long", ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, "",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},  // 10 letters, 20 bytes
      {"two\nlines", 20, "control_characters", ""},
      {"a\ttab", 20, "control_characters", ""},
      {"c1\xC2\x85x", 20, "control_characters", ""},  // U+0085 inside is a C1 control
      {"no\xC2\xA0" "break", 20, "", "no\xC2\xA0" "break"},
  };
  for (const auto& c : cases) {
    const auto r = validate_text("name", c.text, c.max);
    EXPECT_EQ(reason_of(r), c.reason) << c.text;
    if (r) {
      EXPECT_EQ(*r, c.value);
    }
  }
}

TEST(ValidateText, RefusalTextsAndDetails) {
  const auto empty = validate_text("title", " ", 3);
  EXPECT_EQ(empty.error(), AppError::validation("title", "required", "title must not be empty"));

  const auto long_text = validate_text("title", "abcd", 3);
  ASSERT_FALSE(long_text);
  EXPECT_EQ(long_text.error().message, "title must be at most 3 characters");
  ASSERT_TRUE(long_text.error().details);
  EXPECT_EQ(*long_text.error().details, boost::json::parse(R"({"max":3})"));

  EXPECT_EQ(validate_text("title", "a\x01", 3).error(),
            AppError::validation("title", "control_characters", "title must not contain control characters"));
}

// A well-formed address of `bytes` bytes.
std::string address_of_length(std::size_t bytes) {
  std::string out(64, 'a');
  out.append("@");
  out.append(bytes - out.size() - 4, 'b');
  out.append(".org");
  return out;
}

TEST(ValidateEmail, AcceptsAndRefusesByTable) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"Ada@Example.org", true},
      {"  ada@example.org ", true},
      {"@example.org", false},
      {"ada.example.org", false},
      {"ada@example", false},
      {"ada@.example.org", false},
      {"ada@exa@mple.org", false},
      {"ad a@example.org", false},
      {"ada/x@example.org", false},
      {"ada@exam\xC2\xA0ple.org", false},  // no-break space inside
      {"ada@example.org\x01", false},
      {address_of_length(254), true},
      {address_of_length(255), false},
  };
  for (const auto& c : cases) {
    const auto r = validate_email(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) {
      EXPECT_EQ(r.error(), AppError::validation("email", "invalid_email", "email is not a valid address"));
    }
  }
}

TEST(ValidateEmail, KeepsTheTypedFormAndLowersWithUnicodeCase) {
  const auto r = validate_email(" \xC3\x89lise.Martin@Exemple.FR ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, "\xC3\x89lise.Martin@Exemple.FR");
  EXPECT_EQ(r->address_lower, "\xC3\xA9lise.martin@exemple.fr");
}

// The one-time tokens of sign-in and connector handlers: 32 random bytes, URL-safe.
TEST(RandomToken, IsUrlSafeAndUnpadded) {
  SeededRandom random(7);
  for (int i = 0; i < 200; ++i) {
    const std::string token = random_token(random, 32);
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << token;
  }
}

TEST(FieldChecks, NumbersExpiriesTextsAndFileCounts) {
  EXPECT_EQ(require_non_negative("limit", std::nullopt).value(), std::nullopt);
  EXPECT_EQ(require_non_negative("limit", 0).value(), 0);
  EXPECT_EQ(require_non_negative("limit", -1).error().text(), "validation_failed: limit must not be negative");
  EXPECT_EQ(require_non_negative("limit", -1).error().reason, "negative");

  const Timestamp now{1'800'000'000, 500};
  EXPECT_EQ(require_future_expiry(now, now).error().text(), "validation_failed: expires_at must be in the future");
  EXPECT_EQ(require_future_expiry(Timestamp{1'800'000'001, 1'999'999}, now).value(), (Timestamp{1'800'000'001, 1'000'000}));
  EXPECT_EQ(require_future_expiry(std::nullopt, now).value(), std::nullopt);

  EXPECT_EQ(optional_description(std::string("  ")).value(), std::nullopt);
  EXPECT_EQ(optional_description(std::string(" d ")).value(), "d");
  EXPECT_EQ(optional_description(std::string(501, 'd')).error().reason, "too_long");

  EXPECT_EQ(optional_bounded_text(std::nullopt, "bio", 80).value(), BoundedText{});
  EXPECT_EQ(optional_bounded_text(std::string("   "), "bio", 80).value(), (BoundedText{true, std::nullopt}));
  EXPECT_EQ(optional_bounded_text(std::string(" b "), "bio", 80).value(), (BoundedText{true, "b"}));
  const AppError long_bio = optional_bounded_text(std::string(81, 'b'), "bio", 80).error();
  EXPECT_EQ(long_bio.text(), "validation_failed: bio must be at most 80 characters");
  EXPECT_EQ(boost::json::serialize(*long_bio.details), R"({"max":80})");

  EXPECT_EQ(check_file_count(0).error().text(), "validation_failed: files must list 1-20 files");
  EXPECT_FALSE(check_file_count(0).error().field);
  EXPECT_TRUE(check_file_count(1));
  EXPECT_TRUE(check_file_count(20));
  EXPECT_FALSE(check_file_count(21));

  EXPECT_EQ(optional_number_text(std::nullopt), "");
  EXPECT_EQ(optional_number_text(30), "30");
  const AppError range = field_out_of_range("retention_days", 1, 3650);
  EXPECT_EQ(range.text(), "validation_failed: retention_days must be between 1 and 3650");
  EXPECT_EQ(boost::json::serialize(*range.details), R"({"min":1,"max":3650})");
}

TEST(FieldChecks, ErrorConstructorsShapeTheirAnswers) {
  const AppError below = field_out_of_range("offset_days", -30, 30);
  EXPECT_EQ(below.message, "offset_days must be between -30 and 30");
  EXPECT_EQ(boost::json::serialize(*below.details), R"({"min":-30,"max":30})");

  const AppError many = field_too_many("options", 10);
  EXPECT_EQ(many.status, 422);
  EXPECT_EQ(many.reason, "too_many");
  EXPECT_EQ(many.field, "options");
  EXPECT_EQ(many.message, "options must have at most 10 entries");
  EXPECT_EQ(boost::json::serialize(*many.details), R"({"max":10})");

  const AppError required = field_required("summary");
  EXPECT_EQ(required.text(), "validation_failed: summary must not be empty");
  EXPECT_EQ(required.reason, "required");
  EXPECT_FALSE(required.details);

  const AppError limited = agent_rate_limited_error("5 asks a turn");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.code, "agent_rate_limited");
  EXPECT_EQ(limited.message, "this agent reached its limit of 5 asks a turn; tell the person instead of asking");
  EXPECT_FALSE(limited.field);
  EXPECT_FALSE(limited.reason);
}

}  // namespace
}  // namespace rux
