#include "core/store/sqlite/sqlite_stores.hpp"

#include "core/store/agent_ask_store.hpp"
#include "core/store/audit_store.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/cursor_store.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/lease_store.hpp"
#include "core/store/login_attempt_store.hpp"
#include "core/store/login_flow_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/processed_event_store.hpp"
#include "core/store/push_subscription_store.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/local_refusals.hpp"
#include "core/store/storage_usage_store.hpp"
#include "core/store/store_health.hpp"
#include "core/store/trigger_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workflow_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::sqlite {

void serve_from_sqlite(Stores& stores, const std::shared_ptr<SqliteStore>& store) {
  stores.organisations = make_organisation_store(store);
  stores.users = make_user_store(store);
  stores.sessions = make_session_store(store);
  stores.conversations = make_conversation_store(store);
  stores.conversation_ux = make_conversation_ux_store(store);
  stores.login_attempts = make_login_attempt_store(store);
  stores.health = make_store_health(store);
  stores.outbox = make_outbox_store(store);
  stores.processed_events = make_processed_event_store(store);
  stores.jobs = make_job_store(store);
  stores.leases = make_lease_store(store);
  stores.login_flows = make_login_flow_store(store);
  stores.pending_emails = make_pending_email_store(store);
  stores.cursors = make_cursor_store(store);
  stores.workspaces = make_workspace_store(store);
  stores.content = make_content_store(store);
  stores.storage_usage = make_storage_usage_store(store);
  stores.audit = make_audit_store(store);
  stores.data_exports = make_data_export_store(store);
  stores.service_identities = make_local_service_identity_refusals();
  stores.triggers = make_local_trigger_refusals();
  stores.workflows = make_local_workflow_refusals();
  stores.conversation_people = make_conversation_people_store(store);
  stores.agent_asks = make_agent_ask_store(store);
  stores.push_subscriptions = make_push_subscription_store(store);
  stores.channels = make_channel_store(store);
  stores.chat_mirror = make_chat_mirror_store(store);
}

}  // namespace rux::store::sqlite
