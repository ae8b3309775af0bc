#include "core/store/memory/memory_stores.hpp"

#include "core/store/ai_settings_store.hpp"
#include "core/store/app_approval_store.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/agent_ask_store.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/push_subscription_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/audit_store.hpp"
#include "core/store/billing_store.hpp"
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
#include "core/store/people_extra_store.hpp"
#include "core/store/presence_store.hpp"
#include "core/store/processed_event_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/storage_usage_store.hpp"
#include "core/store/store_health.hpp"
#include "core/store/turn_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/vault_store.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "core/store/workspace_store.hpp"
#include "core/store/model_credential_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/sharing_store.hpp"

namespace rux::store {

namespace memory {

void serve_desktop_fields_from_memory(Stores& stores, const std::shared_ptr<MemoryStore>& store) {
  stores.billing = make_billing_store(store);
  stores.vault = make_vault_store(store);
  stores.ai_settings = make_ai_settings_store(store);
  stores.app_approvals = make_app_approval_store(store);
  stores.people_extra = make_people_extra_store(store);
  stores.presence = make_presence_store(store);
  stores.chat = make_chat_store(store);
  stores.turns = make_turn_store(store);
  stores.workspace_graph = make_workspace_graph_store(store);
  stores.scim = make_scim_store(store);
  stores.sharing = make_sharing_store(store);
  stores.model_credentials = make_model_credential_store(store);
}

void serve_all_from_memory(Stores& stores, const std::shared_ptr<MemoryStore>& store) {
  stores.organisations = make_organisation_store(store);
  stores.users = make_user_store(store);
  stores.sessions = make_session_store(store);
  stores.conversations = make_conversation_store(store);
  stores.conversation_ux = make_conversation_ux_store(store);
  stores.chat_mirror = make_chat_mirror_store(store);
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
  stores.conversation_people = make_conversation_people_store(store);
  stores.agent_asks = make_agent_ask_store(store);
  stores.push_subscriptions = make_push_subscription_store(store);
  stores.channels = make_channel_store(store);
  stores.service_identities = make_service_identity_store(store);
  serve_desktop_fields_from_memory(stores, store);
}

}  // namespace memory

Stores Stores::in_memory() { return in_memory(nullptr, nullptr); }

Stores Stores::in_memory(std::shared_ptr<const Clock> utc, std::shared_ptr<const Clock> monotonic) {
  Stores stores;
  memory::serve_all_from_memory(stores, std::make_shared<memory::MemoryStore>(std::move(utc), std::move(monotonic)));
  return stores;
}

}  // namespace rux::store
