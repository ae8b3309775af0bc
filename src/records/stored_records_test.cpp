// Every stored record through the shared cases of base/testing/record_table.hpp; the
// texts are in records/testing/stored_texts.hpp. A new record adds its texts there and
// its type here.
#include "records/testing/stored_texts.hpp"

namespace rux::testing {
namespace {

using StoredRecords =
    ::testing::Types<SessionRecord, UserRecord, UserIdentity, TermsAcceptance, OrganisationRecord, LoginConfigRecord,
                     IdpRecord, IdentityProviderInfo, WorkspaceRecord, WorkspaceDeletion, WorkspaceMemberRecord, JobRecord, JobFailure,
                     ErasePayload>;
INSTANTIATE_TYPED_TEST_SUITE_P(Records, StoredRecord, StoredRecords, RecordName);

}  // namespace
}  // namespace rux::testing
