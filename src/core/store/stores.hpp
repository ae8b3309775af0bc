// Stores: the one object through which the domain reaches its storage, one shared
// handle per store interface, in a fixed field order.
//
// Two back ends implement the interfaces: the SQLite store (store/sqlite/) keeps the
// Local organisation's durable data, the in-memory store (store/memory/) everything
// else and all of it in tests. One back-end object serves many fields. An interface
// is declared here ahead of its operations; it gets its own header, and its field a
// handle, when its storage is built. Until then the field holds null.
#pragma once

#include <memory>

namespace rux {
class Clock;
}

namespace rux::store {

class OrganisationStore;
class UserStore;
class SessionStore;
class ConversationStore;
class ConversationUxStore;
class LoginAttemptStore;
class StoreHealth;
class OutboxStore;
class ProcessedEventStore;
class JobStore;
class LeaseStore;
class LoginFlowStore;
class PendingEmailStore;
class CursorStore;
class WorkspaceStore;
class ContentStore;
class StorageUsageStore;
class AuditStore;
class DataExportStore;
class BillingStore;
class PackageStore;
class SandboxStore;
class SandboxEnvironmentStore;
class ServiceIdentityStore;
class ScimStore;
class TriggerStore;
class WorkflowStore;
class VaultStore;
class SharingStore;
class AiSettingsStore;
class AppApprovalStore;
class ModelCredentialStore;
class ConnectorStore;
class ChatStore;
class ConversationPeopleStore;
class PeopleExtraStore;
class ChannelStore;
class AgentAskStore;
class ChatMirrorStore;
class PushSubscriptionStore;
class PresenceStore;
class TurnStore;
class WorkspaceGraphStore;
class CollectionStore;
class RecordStore;
class RecordSourceStore;

// The 46 fields, in their fixed order. On the desktop fields 0 to 18, 23, 25, 26, 34
// and 36 to 39 come from the SQLite store, the others from the in-memory store.
struct Stores {
  std::shared_ptr<OrganisationStore> organisations;               // 0
  std::shared_ptr<UserStore> users;                               // 1
  std::shared_ptr<SessionStore> sessions;                         // 2
  std::shared_ptr<ConversationStore> conversations;               // 3
  std::shared_ptr<ConversationUxStore> conversation_ux;           // 4
  std::shared_ptr<LoginAttemptStore> login_attempts;              // 5
  std::shared_ptr<StoreHealth> health;                            // 6
  std::shared_ptr<OutboxStore> outbox;                            // 7
  std::shared_ptr<ProcessedEventStore> processed_events;          // 8
  std::shared_ptr<JobStore> jobs;                                 // 9
  std::shared_ptr<LeaseStore> leases;                             // 10
  std::shared_ptr<LoginFlowStore> login_flows;                    // 11
  std::shared_ptr<PendingEmailStore> pending_emails;              // 12
  std::shared_ptr<CursorStore> cursors;                           // 13
  std::shared_ptr<WorkspaceStore> workspaces;                     // 14
  std::shared_ptr<ContentStore> content;                          // 15
  std::shared_ptr<StorageUsageStore> storage_usage;               // 16
  std::shared_ptr<AuditStore> audit;                              // 17
  std::shared_ptr<DataExportStore> data_exports;                  // 18
  std::shared_ptr<BillingStore> billing;                          // 19
  std::shared_ptr<PackageStore> packages;                         // 20
  std::shared_ptr<SandboxStore> sandboxes;                        // 21
  std::shared_ptr<SandboxEnvironmentStore> sandbox_environments;  // 22
  std::shared_ptr<ServiceIdentityStore> service_identities;       // 23
  std::shared_ptr<ScimStore> scim;                                // 24
  std::shared_ptr<TriggerStore> triggers;                         // 25
  std::shared_ptr<WorkflowStore> workflows;                       // 26
  std::shared_ptr<VaultStore> vault;                              // 27
  std::shared_ptr<SharingStore> sharing;                          // 28
  std::shared_ptr<AiSettingsStore> ai_settings;                   // 29
  std::shared_ptr<AppApprovalStore> app_approvals;                // 30
  std::shared_ptr<ModelCredentialStore> model_credentials;        // 31
  std::shared_ptr<ConnectorStore> connectors;                     // 32
  std::shared_ptr<ChatStore> chat;                                // 33
  std::shared_ptr<ConversationPeopleStore> conversation_people;   // 34
  std::shared_ptr<PeopleExtraStore> people_extra;                 // 35
  std::shared_ptr<ChannelStore> channels;                         // 36
  std::shared_ptr<AgentAskStore> agent_asks;                      // 37
  std::shared_ptr<ChatMirrorStore> chat_mirror;                   // 38
  std::shared_ptr<PushSubscriptionStore> push_subscriptions;      // 39
  std::shared_ptr<PresenceStore> presence;                        // 40
  std::shared_ptr<TurnStore> turns;                               // 41
  std::shared_ptr<WorkspaceGraphStore> workspace_graph;           // 42
  std::shared_ptr<CollectionStore> collections;                   // 43
  std::shared_ptr<RecordStore> records;                           // 44
  std::shared_ptr<RecordSourceStore> record_sources;              // 45

  // Every field the in-memory back end serves, all over one new in-memory store with
  // empty tables; nothing survives the process. The first form reads the machine's
  // clocks; tests hand in their own (UTC, and monotonic for presence).
  [[nodiscard]] static Stores in_memory();
  [[nodiscard]] static Stores in_memory(std::shared_ptr<const Clock> utc, std::shared_ptr<const Clock> monotonic);
};

}  // namespace rux::store
