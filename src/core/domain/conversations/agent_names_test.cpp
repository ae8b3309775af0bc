// Agent names by the organisation's language, over the conversation setup for the
// reads: the built-in assistant is the one agent a space offers.
#include "core/domain/conversations/agent_names.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/organisation_store.hpp"

namespace rux::conversations {
namespace {

TEST(AgentNames, TheNameOfTheOrganisationsLanguageMadeSafe) {
  const LocalisedText helper{.en = "Helper", .de = "Helfer", .fr = "Aide", .es = "Ayudante", .it = "Aiutante",
                             .hu = "Segéd", .el = ""};
  const auto named = [](std::string en) {
    return SpaceAgent{"b", LocalisedText{.en = std::move(en), .de = "", .fr = "", .es = "", .it = "", .hu = "",
                                         .el = ""}};
  };
  struct Case {
    std::vector<SpaceAgent> agents;
    std::set<std::string> ids;
    std::string locale;
    MentionNames expected;
  };
  const Case cases[] = {
      {{{"a", helper}}, {"a"}, "en", {{"agent:a", "Helper"}}},
      {{{"a", helper}}, {"a"}, "de", {{"agent:a", "Helfer"}}},
      {{{"a", helper}}, {"a"}, " DE-at ", {{"agent:a", "Helfer"}}},
      {{{"a", helper}}, {"a"}, "fr_CA", {{"agent:a", "Aide"}}},
      {{{"a", helper}}, {"a"}, "es", {{"agent:a", "Ayudante"}}},
      {{{"a", helper}}, {"a"}, "it", {{"agent:a", "Aiutante"}}},
      {{{"a", helper}}, {"a"}, "hu", {{"agent:a", "Segéd"}}},
      {{{"a", helper}}, {"a"}, "el", {{"agent:a", "Helper"}}},  // no Greek name: English
      {{{"a", helper}}, {"a"}, "pt", {{"agent:a", "Helper"}}},
      {{{"a", helper}}, {"a"}, "", {{"agent:a", "Helper"}}},
      // Without a German name the German organisation sees no name, not the English one.
      {{named("Bot")}, {"b"}, "de", {}},
      {{named("<b>Bot</b>")}, {"b"}, "en", {{"agent:b", "\u2039b\u203aBot\u2039/b\u203a"}}},
      {{named(std::string(100, 'n'))}, {"b"}, "en", {{"agent:b", std::string(80, 'n')}}},
      {{named(" \t\x01\x7f ")}, {"b"}, "en", {}},
      {{{"a", helper}}, {"b"}, "en", {}},  // not mentioned
      {{{"a", std::nullopt}}, {"a"}, "en", {}},  // no resolved definition
      {{{"a", helper}, named("Later")}, {"a", "b"}, "en", {{"agent:a", "Helper"}, {"agent:b", "Later"}}},
      {{named("First"), named("Last")}, {"b"}, "en", {{"agent:b", "Last"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(agent_names_in(c.agents, c.ids, c.locale), c.expected) << c.locale << " " << c.ids.size();
}

TEST(AgentNames, MentionedAgentsAreNamedInTheOrganisationsLanguage) {
  testing::ConversationSetup setup;
  EXPECT_EQ(*organisation_locale(setup.state, "o1"), "en");
  EXPECT_EQ(*organisation_locale(setup.state, "nobody"), "en");
  auto organisation = **setup.state.stores.organisations->get_organisation("o1");
  organisation.default_locale = Locale::De;
  ASSERT_TRUE(setup.state.stores.organisations->update_organisation(organisation, {}));
  EXPECT_EQ(*organisation_locale(setup.state, "o1"), "de");

  const std::string_view texts[] = {"[@Old](rux-agent:rux) and [@Old](rux-agent:rux)", "[@x](rux-agent:gone)",
                                    "[@Ann](rux-user:u1)"};
  EXPECT_EQ(*resolve_agent_names(setup.state, "o1", "w1", texts), (MentionNames{{"agent:rux", "Rux"}}));

  auto people_and_agents = load_mention_names(setup.state, "o1", texts[0], std::string("w1"));
  ASSERT_TRUE(people_and_agents);
  EXPECT_EQ(*people_and_agents, (MentionNames{{"agent:rux", "Rux"}}));
  EXPECT_EQ(*load_mention_names(setup.state, "o1", texts[0], std::string()), MentionNames{})
      << "agents are named only within a space";

  // Texts without an agent mention read nothing: the missing store is never touched.
  setup.state.stores.organisations = nullptr;
  const std::string_view plain[] = {"no mentions", "[@Ann](rux-user:u1)"};
  EXPECT_EQ(*resolve_agent_names(setup.state, "o1", "w1", plain), MentionNames{});
}

}  // namespace
}  // namespace rux::conversations
