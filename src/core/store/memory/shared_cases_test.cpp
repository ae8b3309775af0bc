// The store case tables that every back end runs, over the in-memory store. The
// back-end differences the cases branch on are its traits below.
#include <gtest/gtest.h>

#include "core/store/testing/agent_ask_cases.hpp"
#include "core/store/testing/channel_cases.hpp"
#include "core/store/testing/content_cases.hpp"
#include "core/store/testing/push_subscription_cases.hpp"
#include "core/store/testing/chat_mirror_cases.hpp"
#include "core/store/testing/conversation_ux_cases.hpp"
#include "core/store/testing/coordination_cases.hpp"
#include "core/store/testing/conversation_cases.hpp"
#include "core/store/testing/conversation_people_cases.hpp"
#include "core/store/testing/people_cases.hpp"
#include "core/store/testing/session_cases.hpp"
#include "core/store/testing/sign_in_cases.hpp"
#include "core/store/testing/workspace_cases.hpp"
#include "core/store/testing/usage_audit_export_cases.hpp"
#include "core/store/testing/model_credential_cases.hpp"
#include "core/store/testing/scim_cases.hpp"
#include "core/store/testing/service_identity_cases.hpp"
#include "core/store/testing/sharing_cases.hpp"

namespace rux::store::testing {
namespace {

struct MemoryBackEnd {
  explicit MemoryBackEnd(std::shared_ptr<ManualClock> clock) : stores(Stores::in_memory(clock, clock)) {}
  Stores stores;
  static constexpr StoreTraits kTraits{.sessions_expire = false, .refuses_user_key_changes = true,
                                         .touch_keeps_indexed_space = true};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SessionCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SignInCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, PeopleCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, WorkspaceCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ConversationCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, CoordinationCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ContentCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, UsageAuditExportCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ConversationUxCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ChatMirrorCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ConversationPeopleCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, AgentAskCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, PushSubscriptionCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ChannelCases, MemoryBackEnd);
// Stores the in-memory back end alone keeps.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ScimCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ServiceIdentityCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SharingCases, MemoryBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ModelCredentialCases, MemoryBackEnd);

}  // namespace
}  // namespace rux::store::testing
