// The records of search answers, model stream bodies, sealed values, OAuth answers, app
// requests, channels and export sections through the shared cases of
// base/testing/record_table.hpp; the texts are in records/testing/stored_texts_values.hpp.
// A new record of these areas adds its texts there and its type here.
#include "records/testing/stored_texts_values.hpp"

namespace rux::testing {
namespace {

using ValueRecords =
    ::testing::Types<Highlight, Snippet, Hit, Results, ApiErrorBody, MessageDeltaBody, AppCollection, AppTokenClaims,
                     SealedAppToken, SealedAccountSecret, Grant, TokenResponse, OAuthErrorBody, IdClaims,
                     ImageGenerationRequest, DecisionOption, Question, DecisionRequest, ChannelRecord,
                     ServiceIdentityExport, ApiKeyExport, WorkspaceRef, CustomStatus>;
INSTANTIATE_TYPED_TEST_SUITE_P(Values, StoredRecord, ValueRecords, RecordName);

}  // namespace
}  // namespace rux::testing
