// Share link cases: a link is found by the token key it carries now and by no earlier
// one; links and share spaces list in id order within their organisation and space.
#pragma once

#include "core/store/sharing_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class SharingCases : public StoreCasesTest<BackEnd> {
 protected:
  SharingStore& sharing() { return *this->stores().sharing; }

  ShareLinkRecord link(std::string org, std::string space, std::string id, std::string token_key) const {
    ShareLinkRecord l;
    l.organisation_id = std::move(org);
    l.workspace_id = std::move(space);
    l.id = std::move(id);
    l.token_key = std::move(token_key);
    l.created_at = this->t_;
    return l;
  }
  std::optional<std::string> found(std::string_view token_key) {
    auto l = *this->sharing().find_share_link_by_token(token_key);
    return l ? std::optional<std::string>(l->id + ":" + l->token_key) : std::nullopt;
  }
};

TYPED_TEST_SUITE_P(SharingCases);

TYPED_TEST_P(SharingCases, ALinkIsFoundOnlyByTheTokenKeyItCarriesNow) {
  ASSERT_TRUE(this->sharing().create_share_link(this->link("o1", "s1", "l1", "old"), this->events({"ev-1"})));
  EXPECT_EQ(this->found("old"), "l1:old");

  // Both writes replace the link whole; a refreshed token must not leave the old one open.
  ASSERT_TRUE(this->sharing().update_share_link(this->link("o1", "s1", "l1", "new"), this->events({"ev-2"})));
  ASSERT_TRUE(this->sharing().create_share_link(this->link("o1", "s1", "l1", "newer"), {}));
  EXPECT_EQ(this->found("old"), std::nullopt);
  EXPECT_EQ(this->found("new"), std::nullopt);
  EXPECT_EQ(this->found("newer"), "l1:newer");
  EXPECT_EQ(this->found("never-written"), std::nullopt);
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_TRUE(this->committed("ev-2"));

  // A share space written with its link: the link write takes the same new key.
  ASSERT_TRUE(this->sharing().put_share_space(
      ShareSpaceRecord{.organisation_id = "o1", .workspace_id = "share-1", .link_id = "l1", .created_at = this->t_},
      this->link("o1", "s1", "l1", "app"), this->events({"ev-3"})));
  EXPECT_EQ(this->found("newer"), std::nullopt);
  EXPECT_EQ(this->found("app"), "l1:app");
  EXPECT_TRUE(this->committed("ev-3"));
  EXPECT_EQ((*this->sharing().get_share_space("o1", "share-1"))->link_id, "l1");
}

TYPED_TEST_P(SharingCases, LinksSettingsAndShareSpacesStayWithinTheirKeys) {
  for (const auto& l : {this->link("o1", "s1", "l2", "t2"), this->link("o1", "s1", "l1", "t1"),
                        this->link("o2", "s1", "l3", "t3"), this->link("o1", "s2", "l4", "t4")}) {
    ASSERT_TRUE(this->sharing().create_share_link(l, {}));
  }
  std::vector<std::string> ids;
  const auto links = *this->sharing().list_space_share_links("o1", "s1");
  for (const auto& l : links) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ((*this->sharing().get_share_link("o2", "s1", "l3"))->token_key, "t3");
  EXPECT_EQ(*this->sharing().get_share_link("o1", "s1", "l3"), std::nullopt);

  EXPECT_EQ(*this->sharing().get_share_link_settings("o1"), std::nullopt);
  ASSERT_TRUE(this->sharing().put_share_link_settings("o1", ShareLinkSettings{.allow_external = false},
                                                      this->events({"ev-s"})));
  EXPECT_TRUE(this->committed("ev-s"));
  EXPECT_FALSE((*this->sharing().get_share_link_settings("o1"))->allow_external);
  EXPECT_EQ(*this->sharing().get_share_link_settings("o2"), std::nullopt);

  for (const char* space : {"sb", "sa"}) {
    ASSERT_TRUE(this->sharing().put_share_space(
        ShareSpaceRecord{.organisation_id = "o1", .workspace_id = space, .link_id = "l1", .created_at = this->t_},
        std::nullopt, {}));
  }
  std::vector<std::string> spaces;
  const auto share_spaces = *this->sharing().list_share_spaces("o1");
  for (const auto& s : share_spaces) spaces.push_back(s.workspace_id);
  EXPECT_EQ(spaces, (std::vector<std::string>{"sa", "sb"}));
  EXPECT_TRUE(this->sharing().list_share_spaces("o2")->empty());
}

REGISTER_TYPED_TEST_SUITE_P(SharingCases, ALinkIsFoundOnlyByTheTokenKeyItCarriesNow,
                            LinksSettingsAndShareSpacesStayWithinTheirKeys);

}  // namespace rux::store::testing
