// PushSubscriptionStore over SQLite: `push_subscriptions` (organisation_id, user_id,
// subscription_id -> body).
//
// A body holds the subscription's `endpoint` and Web Push `auth`, which are secrets: the
// codec's failure texts quote the values they meet, so a body that does not read fails
// with a text of its own that keeps only the position of the fault.
#include <utility>

#include "base/utf8.hpp"
#include "core/store/push_subscription_store.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::string, 3> kSubscriptionBody{
    "SELECT body FROM push_subscriptions WHERE organisation_id = ?1 AND user_id = ?2 AND subscription_id = ?3"};
constexpr Query<std::string, 2> kUserSubscriptionBodies{
    "SELECT body FROM push_subscriptions WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Sql<4> kPutSubscription{
    "INSERT OR REPLACE INTO push_subscriptions (organisation_id, user_id, subscription_id, body) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<4> kUpdateSubscription{
    "UPDATE push_subscriptions SET body = ?4 WHERE organisation_id = ?1 AND user_id = ?2 AND subscription_id = ?3"};
constexpr Sql<3> kDeleteSubscription{
    "DELETE FROM push_subscriptions WHERE organisation_id = ?1 AND user_id = ?2 AND subscription_id = ?3"};
constexpr Sql<2> kDeleteUserSubscriptions{
    "DELETE FROM push_subscriptions WHERE organisation_id = ?1 AND user_id = ?2"};

StoreResult<PushSubscriptionRecord> decode_body(std::string_view body) {
  if (!is_valid_utf8(body)) return std::unexpected(StoreError::backend("a stored push subscription is not UTF-8"));
  auto record = read_record<PushSubscriptionRecord>(body);
  if (record) return std::move(*record);
  const std::string& message = record.error().message;
  const std::size_t at = message.rfind(" at line ");
  return std::unexpected(StoreError::backend("a stored push subscription does not read" +
                                             (at == std::string::npos ? std::string() : message.substr(at))));
}

StoreResult<std::optional<PushSubscriptionRecord>> decode_row(StoreResult<std::optional<std::string>> body) {
  if (!body) return std::unexpected(std::move(body.error()));
  if (!*body) return std::nullopt;
  return decode_body(**body);
}

class SqlitePushSubscriptionStore final : public SqliteBacked<PushSubscriptionStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_subscription(const PushSubscriptionRecord& subscription) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto stored = decode_row(tx.one(kSubscriptionBody, subscription.organisation_id, subscription.user_id,
                                  subscription.id));
      if (!stored) return std::unexpected(std::move(stored.error()));
      std::string body;
      if (*stored) {
        // Written again, a subscription keeps the time it was first created.
        PushSubscriptionRecord kept = subscription;
        kept.created_at = (*stored)->created_at;
        body = write_record(kept);
      } else {
        body = write_record(subscription);
      }
      return without_count(
          tx.run(kPutSubscription, subscription.organisation_id, subscription.user_id, subscription.id, body));
    });
  }

  StoreResult<std::vector<PushSubscriptionRecord>> list_user_subscriptions(std::string_view organisation_id,
                                                                           std::string_view user_id) override {
    auto bodies = db().read([&](Read& r) { return r.all(kUserSubscriptionBodies, organisation_id, user_id); });
    if (!bodies) return std::unexpected(std::move(bodies.error()));
    std::vector<PushSubscriptionRecord> out;
    out.reserve(bodies->size());
    for (const std::string& body : *bodies) {
      auto record = decode_body(body);
      if (!record) return std::unexpected(std::move(record.error()));
      out.push_back(std::move(*record));
    }
    return out;
  }

  StoreResult<void> update_subscription(std::string_view organisation_id, std::string_view user_id,
                                        std::string_view subscription_id, std::optional<Timestamp> last_success_at,
                                        std::uint32_t failures) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto stored = decode_row(tx.one(kSubscriptionBody, organisation_id, user_id, subscription_id));
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored) return {};
      PushSubscriptionRecord& s = **stored;
      s.failures = failures;
      if (last_success_at) s.last_success_at = last_success_at;
      return without_count(tx.run(kUpdateSubscription, organisation_id, user_id, subscription_id, write_record(s)));
    });
  }

  StoreResult<bool> delete_subscription(std::string_view organisation_id, std::string_view user_id,
                                        std::string_view subscription_id) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto deleted = tx.run(kDeleteSubscription, organisation_id, user_id, subscription_id);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      return *deleted > 0;
    });
  }

  StoreResult<void> delete_user_subscriptions(std::string_view organisation_id, std::string_view user_id) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kDeleteUserSubscriptions, organisation_id, user_id)); });
  }
};

}  // namespace

std::shared_ptr<PushSubscriptionStore> make_push_subscription_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqlitePushSubscriptionStore>(std::move(store));
}

}  // namespace rux::store::sqlite
