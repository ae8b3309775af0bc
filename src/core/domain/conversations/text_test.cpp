// Names, blocks and the neutralising of block tags in outside text, as tables; the
// current names of mentioned people over the in-memory user store.
#include "core/domain/conversations/text.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/store/user_store.hpp"
#include "records/ask_records.hpp"

namespace rux::conversations {
namespace {

TEST(PromptSafeName, AnglesControlsLengthAndTrim) {
  auto run = [](std::size_t n, char c, std::string_view tail) {
    std::string s(n, c);
    s.append(tail);
    return s;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"Ann <admin>", "Ann \u2039admin\u203A"},
      {"a\tb\x7f" "c\u0085d", "a b c d"},
      {"  padded  ", "padded"},
      {std::string(100, 'n'), std::string(80, 'n')},
      {run(79, 'n', "  tail"), std::string(79, 'n')},
      {"\x01\x02 ", ""},
      {"\u00e9" + run(90, 'e', ""), "\u00e9" + run(79, 'e', "")},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(prompt_safe_name(input), expected) << input;
}

TEST(AuthorBlock, FiveLines) {
  EXPECT_EQ(author_block(ActorRef{ActorKind::User, "u1"}, "Ann\n<Lee>", std::nullopt),
            "<rux_author>\nparticipant: user:u1\nname: Ann \u2039Lee\u203A\nworkspace_role: none\n</rux_author>");
  EXPECT_EQ(author_block(ActorRef{ActorKind::PlatformUser, "p9"}, "Bo", "viewer"),
            "<rux_author>\nparticipant: platform_user:p9\nname: Bo\nworkspace_role: viewer\n</rux_author>");
}

TEST(NeutraliseRuxTags, OnlyBlockTagsChange) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<rux_author>x</rux_author>", "\u2039rux_author>x\u2039/rux_author>"},
      {"<b>bold</b> a < b <rux", "<b>bold</b> a < b <rux"},
      {"<<rux_acting_for>", "<\u2039rux_acting_for>"},
      {"</ rux_x> <RUX_x>", "</ rux_x> <RUX_x>"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(neutralise_rux_tags(input), expected) << input;
}

TEST(UtcMinuteText, CutsSeconds) {
  EXPECT_EQ(utc_minute_text(Timestamp{1'797'498'359, 999'000'000}), "2026-12-17T09:05Z");
  EXPECT_EQ(utc_minute_text(Timestamp{-1, 0}), "1969-12-31T23:59Z");
}

TEST(AgentNameLanguage, LocaleIndexAndFallback) {
  EXPECT_EQ(interface_language(std::nullopt), "en");
  EXPECT_EQ(interface_language(" DE-at "), "de");
  EXPECT_EQ(interface_language("hu_HU"), "hu");
  EXPECT_EQ(interface_language("pt"), "en");
  EXPECT_EQ(language_index(" EL "), 5u);
  EXPECT_EQ(language_index("xx"), 0u);
  LocalisedText name{"Helper", "Helfer", "Aide", "Ayudante", "Aiutante", "", ""};
  EXPECT_EQ(localised_text_for(name, 1), "Helfer");
  EXPECT_EQ(localised_text_for(name, 5), "Helper");
  name.el = "\u0392\u03bf\u03b7\u03b8\u03cc\u03c2";
  EXPECT_EQ(localised_text_for(name, language_index(interface_language("el"))), name.el);
}

TEST(ResolveMentionNames, CurrentNamesOfMentionedPeople) {
  auto clock = std::make_shared<ManualClock>();
  AppState state;
  state.clock = clock;
  state.stores = store::Stores::in_memory(clock, clock);
  auto add = [&](std::string id, std::string name) {
    UserRecord user;
    user.id = std::move(id);
    user.organisation_id = "o1";
    user.email = user.id + "@x.test";
    user.email_lower = user.email;
    user.display_name = std::move(name);
    ASSERT_TRUE(state.stores.users->create_user(user, {}));
  };
  add("u1", "Ann <A>");
  add("u2", "\x01\x02");
  const std::string text =
      "[@a](rux-user:u1) [@h](rux-agent:helper) [@a again](rux-user:u1) [@g](rux-user:gone) [@b](rux-user:u2) "
      "[not](rux-user:with.dot)";
  auto names = resolve_mention_names(state, "o1", text);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (MentionNames{{"user:u1", "Ann \u2039A\u203A"}, {"user:gone", "Former member"}}));

  // Only the 200 smallest ids in byte order are looked up.
  std::string many;
  for (int i = 0; i < 250; ++i) many += "[@x](rux-user:id" + std::to_string(1249 - i) + ") ";
  auto capped = resolve_mention_names(state, "o1", many);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 200u);
  EXPECT_TRUE(capped->contains("user:id1199"));
  EXPECT_FALSE(capped->contains("user:id1200"));
}

}  // namespace
}  // namespace rux::conversations
