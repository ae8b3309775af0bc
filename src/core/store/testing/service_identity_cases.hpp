// Service identity and API key cases: deletion keeps the identity with its mark and
// removes exactly the keys it is given; key lists stay within one identity; a recorded
// use touches only the use fields.
#pragma once

#include "core/store/service_identity_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ServiceIdentityCases : public StoreCasesTest<BackEnd> {
 protected:
  ServiceIdentityStore& ids() { return *this->stores().service_identities; }

  static ServiceIdentityRecord identity(std::string org, std::string id, std::string name = "bot") {
    ServiceIdentityRecord r;
    r.organisation_id = std::move(org);
    r.id = std::move(id);
    r.name = std::move(name);
    return r;
  }
  static ApiKeyRecord key(std::string id, std::string org = "o1", std::string identity = "si1") {
    ApiKeyRecord k;
    k.id = std::move(id);
    k.organisation_id = std::move(org);
    k.service_identity_id = std::move(identity);
    return k;
  }
  std::vector<std::string> key_ids(std::string_view org, std::string_view identity) {
    std::vector<std::string> out;
    const auto keys = *ids().list_api_keys(org, identity);
    for (const auto& k : keys) out.push_back(k.id);
    return out;
  }
};

TYPED_TEST_SUITE_P(ServiceIdentityCases);

TYPED_TEST_P(ServiceIdentityCases, DeletingRemovesTheGivenKeysAndKeepsTheIdentityMarked) {
  ASSERT_TRUE(this->ids().create_service_identity(this->identity("o1", "si1"), {}));
  ASSERT_TRUE(this->ids().put_api_keys(std::vector{this->key("k1"), this->key("k2")}, this->events({"ev-keys"})));
  EXPECT_TRUE(this->committed("ev-keys"));

  auto deleted = this->identity("o1", "si1");
  deleted.status = ServiceIdentityStatus::Disabled;
  deleted.deleted_at = this->t_;
  ASSERT_TRUE(this->ids().delete_service_identity(deleted, std::vector{this->key("k1")}, this->events({"ev-del"})));

  EXPECT_TRUE(this->committed("ev-del"));
  EXPECT_EQ(*this->ids().get_api_key("k1"), std::nullopt);
  EXPECT_TRUE(this->ids().get_api_key("k2")->has_value());
  EXPECT_EQ(*this->ids().get_service_identity("o1", "si1"), deleted);
  EXPECT_EQ(this->ids().list_service_identities("o1")->size(), 1u);  // deleted ones are listed too
}

TYPED_TEST_P(ServiceIdentityCases, IdentitiesAndKeysStayWithinTheirOrganisationAndIdentity) {
  ASSERT_TRUE(this->ids().put_service_identity(this->identity("o1", "si2"), {}));
  ASSERT_TRUE(this->ids().create_service_identity(this->identity("o1", "si1", "first"), {}));
  ASSERT_TRUE(this->ids().create_service_identity(this->identity("o1", "si1", "renamed"), {}));  // replaces
  ASSERT_TRUE(this->ids().put_service_identity(this->identity("o2", "si1"), {}));
  ASSERT_TRUE(this->ids().put_api_keys(std::vector{this->key("kb"), this->key("ka"), this->key("kc", "o1", "si2"),
                                                   this->key("kd", "o2", "si1")},
                                       {}));

  const auto listed = *this->ids().list_service_identities("o1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "renamed");
  EXPECT_EQ(listed[1].id, "si2");
  EXPECT_EQ(this->key_ids("o1", "si1"), (std::vector<std::string>{"ka", "kb"}));
  EXPECT_EQ(this->key_ids("o2", "si1"), (std::vector<std::string>{"kd"}));
  EXPECT_TRUE(this->key_ids("o3", "si1").empty());
}

TYPED_TEST_P(ServiceIdentityCases, AKeyUseSetsOnlyTheUseFieldsAndAMissingKeyStillRecordsItsEvent) {
  auto stored = this->key("k1");
  stored.expires_at = Timestamp{1, 0};  // long expired: answered all the same
  stored.last_used_ip = "10.0.0.1";
  ASSERT_TRUE(this->ids().put_api_keys(std::vector{stored}, {}));

  auto given = this->key("k1", "other", "other");
  ASSERT_TRUE(this->ids().record_api_key_use(given, Timestamp{1'800'000'000, 5}, std::nullopt, this->events({"ev-use"})));
  auto after = **this->ids().get_api_key("k1");
  EXPECT_EQ(after.last_used_at, (Timestamp{1'800'000'000, 5}));
  EXPECT_EQ(after.last_used_ip, std::nullopt);
  EXPECT_EQ(after.organisation_id, "o1");
  EXPECT_EQ(after.expires_at, (Timestamp{1, 0}));
  EXPECT_TRUE(this->committed("ev-use"));

  ASSERT_TRUE(this->ids().record_api_key_use(this->key("nope"), this->t_, "10.0.0.2", this->events({"ev-none"})));
  EXPECT_TRUE(this->committed("ev-none"));
  EXPECT_EQ(*this->ids().get_api_key("nope"), std::nullopt);

  ASSERT_TRUE(this->ids().delete_api_key(this->key("k1"), this->events({"ev-revoke"})));
  EXPECT_EQ(*this->ids().get_api_key("k1"), std::nullopt);
  EXPECT_TRUE(this->committed("ev-revoke"));
}

REGISTER_TYPED_TEST_SUITE_P(ServiceIdentityCases, DeletingRemovesTheGivenKeysAndKeepsTheIdentityMarked,
                            IdentitiesAndKeysStayWithinTheirOrganisationAndIdentity,
                            AKeyUseSetsOnlyTheUseFieldsAndAMissingKeyStillRecordsItsEvent);

}  // namespace rux::store::testing
