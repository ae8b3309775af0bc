#include "core/store/sqlite/sqlite_stores.hpp"

#include "core/store/agent_ask_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/cursor_store.hpp"
#include "core/store/login_attempt_store.hpp"
#include "core/store/login_flow_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/push_subscription_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/store_health.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::sqlite {

void serve_from_sqlite(Stores& stores, const std::shared_ptr<SqliteStore>& store) {
  stores.organisations = make_organisation_store(store);
  stores.users = make_user_store(store);
  stores.sessions = make_session_store(store);
  stores.conversations = make_conversation_store(store);
  stores.login_attempts = make_login_attempt_store(store);
  stores.health = make_store_health(store);
  stores.login_flows = make_login_flow_store(store);
  stores.pending_emails = make_pending_email_store(store);
  stores.cursors = make_cursor_store(store);
  stores.workspaces = make_workspace_store(store);
  stores.content = make_content_store(store);
  stores.conversation_people = make_conversation_people_store(store);
  stores.agent_asks = make_agent_ask_store(store);
  stores.push_subscriptions = make_push_subscription_store(store);
}

}  // namespace rux::store::sqlite
