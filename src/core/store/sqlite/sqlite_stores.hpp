// The store interfaces the SQLite back end serves, each a thin class over the one
// SqliteStore core (one file per interface), and the wiring of them into Stores.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/store/store_error.hpp"
#include "core/store/stores.hpp"

namespace rux {
struct JobRecord;
}

namespace rux::store::sqlite {

class SqliteStore;

// The base of each interface class: the one core it shares with the others.
template <class Interface>
class SqliteBacked : public Interface {
 public:
  explicit SqliteBacked(std::shared_ptr<SqliteStore> store) : store_(std::move(store)) {}

 protected:
  [[nodiscard]] SqliteStore& db() const { return *store_; }

 private:
  std::shared_ptr<SqliteStore> store_;
};

[[nodiscard]] std::shared_ptr<OrganisationStore> make_organisation_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<UserStore> make_user_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<SessionStore> make_session_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<LoginAttemptStore> make_login_attempt_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<StoreHealth> make_store_health(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<LoginFlowStore> make_login_flow_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<PendingEmailStore> make_pending_email_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<CursorStore> make_cursor_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<WorkspaceStore> make_workspace_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ConversationStore> make_conversation_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ConversationUxStore> make_conversation_ux_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ContentStore> make_content_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<OutboxStore> make_outbox_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ProcessedEventStore> make_processed_event_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<JobStore> make_job_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<LeaseStore> make_lease_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<StorageUsageStore> make_storage_usage_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<AuditStore> make_audit_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<DataExportStore> make_data_export_store(std::shared_ptr<SqliteStore> store);

// Every live job that is not finished (queued or running), lowest id first: what the
// start-up takes up again after a restart. A body that does not decode fails the whole
// list.
[[nodiscard]] StoreResult<std::vector<JobRecord>> recover_unfinished_jobs(SqliteStore& store);
[[nodiscard]] std::shared_ptr<ConversationPeopleStore> make_conversation_people_store(
    std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<AgentAskStore> make_agent_ask_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<PushSubscriptionStore> make_push_subscription_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ChannelStore> make_channel_store(std::shared_ptr<SqliteStore> store);
[[nodiscard]] std::shared_ptr<ChatMirrorStore> make_chat_mirror_store(std::shared_ptr<SqliteStore> store);

// Fills the fields of `stores` that the SQLite back end serves and has built so far,
// all over `store`; leaves the other fields as they are.
void serve_from_sqlite(Stores& stores, const std::shared_ptr<SqliteStore>& store);

}  // namespace rux::store::sqlite
