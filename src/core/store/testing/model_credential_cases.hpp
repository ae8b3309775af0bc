// Model credential cases: a name is unique within its organisation at creation, byte
// for byte; updates and deletes compare the update time the caller read. Every refusal
// is an answer that commits none of its events.
#pragma once

#include "core/store/model_credential_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ModelCredentialCases : public StoreCasesTest<BackEnd> {
 protected:
  ModelCredentialStore& creds() { return *this->stores().model_credentials; }

  ModelCredentialRecord credential(std::string org, std::string id, std::string name) const {
    ModelCredentialRecord c;
    c.organisation_id = std::move(org);
    c.id = std::move(id);
    c.name = std::move(name);
    c.provider = "anthropic";
    c.created_at = this->t_;
    c.updated_at = this->t_;
    return c;
  }
};

TYPED_TEST_SUITE_P(ModelCredentialCases);

TYPED_TEST_P(ModelCredentialCases, ANameIsTakenOnlyWithinItsOrganisationAndByItsExactBytes) {
  using enum CredentialWriteOutcome;
  struct Case {
    const char* org;
    const char* id;
    const char* name;
    CredentialWriteOutcome outcome;
  };
  const Case cases[] = {
      {"o1", "c2", "prod", Written},
      {"o1", "c1", "prod", NameTaken},  // a second credential of the name
      {"o2", "c9", "prod", Written},    // another organisation
      {"o1", "c3", "Prod", Written},    // another name by its letters' case
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string ev = "ev-" + std::to_string(n++);
    EXPECT_EQ(*this->creds().create_model_credential(this->credential(c.org, c.id, c.name), this->events({ev.c_str()})),
              c.outcome)
        << c.org << "/" << c.id;
    EXPECT_EQ(this->committed(ev), c.outcome == Written) << ev;
  }
  EXPECT_EQ(*this->creds().get_model_credential("o1", "c1"), std::nullopt);
  EXPECT_EQ(*this->creds().count_model_credentials("o1"), 2u);
  EXPECT_EQ(*this->creds().count_model_credentials("o3"), 0u);
  EXPECT_EQ((*this->creds().find_model_credential_by_name("o1", "prod"))->id, "c2");
  EXPECT_EQ(*this->creds().find_model_credential_by_name("o1", "PROD"), std::nullopt);
  const auto listed = *this->creds().list_model_credentials("o1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "c2");
  EXPECT_EQ(listed[1].id, "c3");
  EXPECT_EQ(*this->creds().noop_model_credential_count(), 0u);
}

TYPED_TEST_P(ModelCredentialCases, UpdatesAndDeletesCompareTheUpdateTimeTheCallerRead) {
  using enum CredentialWriteOutcome;
  const auto read = this->credential("o1", "c1", "prod");
  ASSERT_EQ(*this->creds().create_model_credential(read, {}), Written);

  auto first = read;
  first.provider = "openai";
  first.updated_at = read.updated_at.plus_nanos(1);
  EXPECT_EQ(*this->creds().update_model_credential(first, read.updated_at, this->events({"ev-1"})), Written);
  EXPECT_TRUE(this->committed("ev-1"));

  auto late = read;  // built from the record read before the first update
  late.provider = "mistral";
  late.updated_at = read.updated_at.plus_nanos(2);
  EXPECT_EQ(*this->creds().update_model_credential(late, read.updated_at, this->events({"ev-2"})), Stale);
  EXPECT_EQ(*this->creds().delete_model_credential(read, this->events({"ev-3"})), Stale);
  EXPECT_FALSE(this->committed("ev-2"));
  EXPECT_FALSE(this->committed("ev-3"));
  EXPECT_EQ(**this->creds().get_model_credential("o1", "c1"), first);

  EXPECT_EQ(*this->creds().delete_model_credential(first, this->events({"ev-4"})), Written);
  EXPECT_TRUE(this->committed("ev-4"));
  EXPECT_EQ(*this->creds().delete_model_credential(first, this->events({"ev-5"})), Stale);
  EXPECT_EQ(*this->creds().update_model_credential(first, first.updated_at, this->events({"ev-6"})), Stale);
  EXPECT_FALSE(this->committed("ev-5"));
  EXPECT_FALSE(this->committed("ev-6"));
  EXPECT_EQ(*this->creds().get_model_credential("o1", "c1"), std::nullopt);
}

REGISTER_TYPED_TEST_SUITE_P(ModelCredentialCases, ANameIsTakenOnlyWithinItsOrganisationAndByItsExactBytes,
                            UpdatesAndDeletesCompareTheUpdateTimeTheCallerRead);

}  // namespace rux::store::testing
