// The store interfaces the in-memory back end serves, each a thin class over the one
// MemoryStore (one file per interface or small group), and the wiring of them into
// Stores.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "core/store/memory/keyed_table.hpp"
#include "core/store/memory/memory_store.hpp"
#include "core/store/stores.hpp"

namespace rux::store::memory {

// The base of each interface class: the one store it shares with the others.
template <class Interface>
class MemoryBacked : public Interface {
 public:
  explicit MemoryBacked(std::shared_ptr<MemoryStore> store) : store_(std::move(store)) {}

 protected:
  [[nodiscard]] MemoryStore& mem() const { return *store_; }

  // One critical section over one area's tables, for an operation that records no
  // events: answers what `body` answers, success when it answers nothing.
  template <class Tables, class F>
  auto on_tables(F&& body) const -> StoreResult<std::invoke_result_t<F, Tables&>> {
    using Answer = std::invoke_result_t<F, Tables&>;
    return mem().run([&](MemoryState& state) -> StoreResult<Answer> {
      if constexpr (std::is_void_v<Answer>) {
        body(state.tables<Tables>());
        return {};
      } else {
        return body(state.tables<Tables>());
      }
    });
  }

 private:
  std::shared_ptr<MemoryStore> store_;
};

[[nodiscard]] std::shared_ptr<OrganisationStore> make_organisation_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<UserStore> make_user_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<SessionStore> make_session_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<LoginAttemptStore> make_login_attempt_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<StoreHealth> make_store_health(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<OutboxStore> make_outbox_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ProcessedEventStore> make_processed_event_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<JobStore> make_job_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<LeaseStore> make_lease_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<LoginFlowStore> make_login_flow_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<PendingEmailStore> make_pending_email_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<CursorStore> make_cursor_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<VaultStore> make_vault_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<AiSettingsStore> make_ai_settings_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<AppApprovalStore> make_app_approval_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<PeopleExtraStore> make_people_extra_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<PresenceStore> make_presence_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<WorkspaceStore> make_workspace_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ConversationStore> make_conversation_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ContentStore> make_content_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<StorageUsageStore> make_storage_usage_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<AuditStore> make_audit_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<DataExportStore> make_data_export_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<BillingStore> make_billing_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ConversationUxStore> make_conversation_ux_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ChatMirrorStore> make_chat_mirror_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<TurnStore> make_turn_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ChatStore> make_chat_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<WorkspaceGraphStore> make_workspace_graph_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ConversationPeopleStore> make_conversation_people_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<AgentAskStore> make_agent_ask_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<PushSubscriptionStore> make_push_subscription_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ChannelStore> make_channel_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ScimStore> make_scim_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ServiceIdentityStore> make_service_identity_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<SharingStore> make_sharing_store(std::shared_ptr<MemoryStore> store);
[[nodiscard]] std::shared_ptr<ModelCredentialStore> make_model_credential_store(std::shared_ptr<MemoryStore> store);

// Fills the fields that the desktop keeps in memory (19 to 22, 24, 27 to 33, 35 and 40
// to 45) and that the in-memory back end has built so far, all over `store`; leaves
// the other fields as they are.
void serve_desktop_fields_from_memory(Stores& stores, const std::shared_ptr<MemoryStore>& store);

// Fills every field the in-memory back end has built so far, all over `store`.
void serve_all_from_memory(Stores& stores, const std::shared_ptr<MemoryStore>& store);

}  // namespace rux::store::memory
