// The store case tables that every back end runs, over the SQLite store. What only the
// database shows (bodies, key columns, expiry columns) is tested beside each store.
#include <gtest/gtest.h>

#include "core/store/sqlite/test_support.hpp"
#include "core/store/testing/agent_ask_cases.hpp"
#include "core/store/testing/channel_cases.hpp"
#include "core/store/testing/chat_mirror_cases.hpp"
#include "core/store/testing/content_cases.hpp"
#include "core/store/testing/conversation_cases.hpp"
#include "core/store/testing/conversation_people_cases.hpp"
#include "core/store/testing/conversation_ux_cases.hpp"
#include "core/store/testing/coordination_cases.hpp"
#include "core/store/testing/job_cases.hpp"
#include "core/store/testing/people_cases.hpp"
#include "core/store/testing/push_subscription_cases.hpp"
#include "core/store/testing/session_cases.hpp"
#include "core/store/testing/sign_in_cases.hpp"
#include "core/store/testing/usage_audit_export_cases.hpp"
#include "core/store/testing/workspace_cases.hpp"

namespace rux::store::testing {
namespace {

using sqlite::test_support::SqliteBackEnd;

INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, SessionCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, SignInCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, PeopleCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, WorkspaceCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ConversationCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ConversationUxCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ContentCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, CoordinationCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, JobCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, UsageAuditExportCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ConversationPeopleCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, AgentAskCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, PushSubscriptionCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ChannelCases, SqliteBackEnd);
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ChatMirrorCases, SqliteBackEnd);

}  // namespace
}  // namespace rux::store::testing
