// The field rules of a space, each as one table of inputs with the exact answer the API
// shows, the time zone list against names that only look like zones, and the If-Match
// test of a record at revision 3.
#include "core/domain/spaces/space_rules.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "base/unicode_text.hpp"

namespace rux {
namespace {

// "" for an accepted value (then `out` is what is stored), else "reason|message|details".
std::string outcome(const Result<std::string>& r, std::string* out = nullptr) {
  if (r) {
    if (out) *out = *r;
    return "";
  }
  std::string text = r.error().reason.value_or("") + "|" + r.error().message;
  if (r.error().details) text += "|" + boost::json::serialize(*r.error().details);
  return text;
}

TEST(SpaceFieldRules, NameDescriptionAndColour) {
  struct Case {
    const char* field;
    std::string input;
    const char* stored_or_refusal;  // the stored value, or "!" + the outcome text
  };
  // 80 characters once trimmed: counted after the trim.
  std::string padded(82, ' ');
  padded.replace(1, 80, 80, 'n');
  const Case cases[] = {
      {"name", " Team ", "Team"},
      {"name", std::string(80, 'n'), nullptr},
      {"name", std::string(81, 'n'), "!too_long|name must be at most 80 characters|{\"max\":80}"},
      {"name", padded, nullptr},
      {"name", "   ", "!required|name must not be empty"},
      {"name", "a\x01" "b", "!control_characters|name must not contain control characters"},
      {"description", "", ""},
      {"description", " tabs\tand\nlines ", "tabs\tand\nlines"},
      {"description", "carriage\rreturn", "!control_characters|description must not contain control characters"},
      {"description", "a\u0085b", "!control_characters|description must not contain control characters"},
      {"description", std::string(500, 'd'), nullptr},
      {"description", std::string(501, 'd'),
       "!too_long|description must be at most 500 characters|{\"max\":500}"},
      {"colour", "#ABCDEF", "#abcdef"},
      {"colour", " #a1B2c3 ", "#a1b2c3"},
      {"colour", "sky-blue-2", "sky-blue-2"},
      {"colour", std::string(32, 'g'), nullptr},
      {"colour", std::string(33, 'g'), "!invalid_colour|colour must be #rrggbb or a colour token name"},
      {"colour", "Green", "!invalid_colour|colour must be #rrggbb or a colour token name"},
      {"colour", "#abcdeg", "!invalid_colour|colour must be #rrggbb or a colour token name"},
      {"colour", "#abcd", "!invalid_colour|colour must be #rrggbb or a colour token name"},
      {"colour", "  ", "!invalid_colour|colour must be #rrggbb or a colour token name"},
  };
  for (const Case& c : cases) {
    const std::string_view field = c.field;
    const Result<std::string> r = field == "name"          ? validate_workspace_name(c.input)
                                  : field == "description" ? validate_workspace_description(c.input)
                                                           : validate_workspace_colour(c.input);
    std::string stored;
    const std::string got = outcome(r, &stored);
    const std::string expected = c.stored_or_refusal ? c.stored_or_refusal : "";
    if (expected.starts_with("!")) {
      EXPECT_EQ(got, expected.substr(1)) << field << " " << c.input;
      if (!r) {
        EXPECT_EQ(r.error().status, 422);
        EXPECT_EQ(r.error().code, "validation_failed");
        EXPECT_EQ(r.error().field, std::string(field));
      }
    } else {
      EXPECT_EQ(got, "") << field << " " << c.input;
      const std::string want = c.stored_or_refusal ? expected : std::string(trim_white_space(c.input));
      EXPECT_EQ(stored, want) << field;
    }
  }
}

TEST(SpaceFieldRules, TimeZonesAreIanaNamesAsSpelled) {
  struct Case {
    const char* input;
    const char* answer;  // the stored name, or the refusal's message
    bool accepted;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin", true},
      {"  Europe/Berlin\t", "Europe/Berlin", true},
      {"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires", true},
      {"Asia/Kolkata", "Asia/Kolkata", true},  // a link name is an IANA name too
      {"UTC", "UTC", true},
      {"EST", "EST", true},
      {"europe/berlin", R"("europe/berlin" is not an IANA time zone such as Europe/Berlin)", false},
      {"GMT+5", R"("GMT+5" is not an IANA time zone such as Europe/Berlin)", false},
      {"PST", R"("PST" is not an IANA time zone such as Europe/Berlin)", false},
      {"SystemV/AST4", R"("SystemV/AST4" is not an IANA time zone such as Europe/Berlin)", false},
      {"../../../etc/passwd", R"("../../../etc/passwd" is not an IANA time zone such as Europe/Berlin)", false},
      {"Europe/../Europe/Berlin", R"("Europe/../Europe/Berlin" is not an IANA time zone such as Europe/Berlin)",
       false},
      {"posix/Europe/Berlin", R"("posix/Europe/Berlin" is not an IANA time zone such as Europe/Berlin)", false},
      {"", R"("" is not an IANA time zone such as Europe/Berlin)", false},
      {"Say \"hi\"\\\x01", R"("Say \"hi\"\\\u{1}" is not an IANA time zone such as Europe/Berlin)", false},
  };
  for (const Case& c : cases) {
    const auto r = validate_time_zone(c.input);
    ASSERT_EQ(r.has_value(), c.accepted) << c.input;
    if (r) {
      EXPECT_EQ(*r, c.answer);
    } else {
      EXPECT_EQ(r.error().status, 422);
      EXPECT_EQ(r.error().code, "invalid_time_zone");
      EXPECT_EQ(r.error().message, c.answer);
    }
  }
  EXPECT_EQ(view_time_zone(std::nullopt), "Europe/Berlin");
  EXPECT_EQ(view_time_zone("Mars/Olympus"), "Europe/Berlin");
  EXPECT_EQ(view_time_zone("Asia/Tokyo"), "Asia/Tokyo");
}

TEST(SpaceFieldRules, IfMatchAgainstRevisionThree) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {std::nullopt, true}, {"*", true},          {" * ", true},        {"\"r3\"", true},
      {"W/\"r3\"", true},   {"r3", true},         {"\t\"r3\" ", true},  {"\"3\"", false},
      {"", false},          {"\"r4\"", false},    {"w/\"r3\"", false},  {"\"r03\"", false},
      {"\"r3\", \"r4\"", false},
      {"\"r3\xC3\xA9\"", true},  // not visible ASCII: counts as no header
  };
  for (const auto& [header, matches] : cases) {
    EXPECT_EQ(if_match_matches(header, 3), matches) << (header ? std::string(*header) : "(none)");
  }
}

TEST(SpaceFieldRules, DefaultSpaceNamesAndInitialMembers) {
  EXPECT_EQ(default_workspace_name(std::nullopt), "General");
  EXPECT_EQ(default_workspace_name(Locale::De), "Allgemein");
  EXPECT_EQ(default_workspace_name(Locale::El), "Γενικά");
  EXPECT_EQ(default_workspace_name(Locale::Hu), "Általános");

  EXPECT_TRUE(initial_member_records("o1", "w1", {}, Timestamp{5, 0}).empty());
  const std::vector<InitialMember> people = {{"u2", WorkspaceRole::Editor, JoinedVia::Signup},
                                             {"u1", WorkspaceRole::Admin, JoinedVia::Migration}};
  const auto records = initial_member_records("o1", "w1", people, Timestamp{5, 7});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (WorkspaceMemberRecord{"o1", "w1", "u2", WorkspaceRole::Editor, JoinedVia::Signup,
                                               std::nullopt, Timestamp{5, 7}, Timestamp{5, 7}, MemberType::User}));
  EXPECT_EQ(records[1].user_id, "u1");
  EXPECT_EQ(records[1].joined_via, JoinedVia::Migration);
}

}  // namespace
}  // namespace rux
