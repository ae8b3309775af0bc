// LoginAttemptStore over SQLite: one `login_attempts` row per key, its body the JSON
// array of the key's recent attempts, oldest first; `expires_ns` is the end of the
// window counted from the latest attempt, so the purge drops a key gone quiet.
#include "core/store/login_attempt_store.hpp"

#include <limits>

#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

// The widest window whose bounds stay instants: the seconds of the largest `_ns` value.
constexpr std::int64_t kMaxWindowSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;

constexpr Query<std::string, 1> kAttemptsOfKey{"SELECT body FROM login_attempts WHERE key = ?1"};
constexpr Sql<3> kPutAttempts{"INSERT OR REPLACE INTO login_attempts (key, expires_ns, body) VALUES (?1, ?2, ?3)"};
constexpr Sql<1> kClearAttempts{"DELETE FROM login_attempts WHERE key = ?1"};

class SqliteLoginAttemptStore final : public SqliteBacked<LoginAttemptStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<std::uint32_t> record_login_attempt(std::string_view key, std::int64_t window_seconds,
                                                  Timestamp now) override {
    if (window_seconds < -kMaxWindowSeconds || window_seconds > kMaxWindowSeconds) {
      return std::unexpected(StoreError::backend("the login attempt window is out of range"));
    }
    return db().write([&](Tx& tx) -> StoreResult<std::uint32_t> {
      auto attempts = load_attempts(tx, key);
      if (!attempts) return std::unexpected(std::move(attempts.error()));
      const Timestamp cutoff = now.plus_seconds(-window_seconds);
      std::erase_if(*attempts, [&](const Timestamp& t) { return t <= cutoff; });
      // The list stays as it was and its expiry is not pushed out: the answer alone
      // tells the caller that the limit is passed.
      if (attempts->size() >= kMaxLoginAttempts) return kMaxLoginAttempts + 1;
      attempts->push_back(now);
      auto written =
          tx.run(kPutAttempts, key, unix_nanos(now.plus_seconds(window_seconds)), login_attempts_json(*attempts));
      if (!written) return std::unexpected(std::move(written.error()));
      return static_cast<std::uint32_t>(attempts->size());
    });
  }

  StoreResult<void> clear_login_attempts(std::string_view key) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kClearAttempts, key)); });
  }

 private:
  static StoreResult<std::vector<Timestamp>> load_attempts(Tx& tx, std::string_view key) {
    auto body = tx.one(kAttemptsOfKey, key);
    if (!body) return std::unexpected(std::move(body.error()));
    if (!*body) return std::vector<Timestamp>{};
    auto attempts = read_login_attempts_json(**body);
    if (!attempts) {
      return std::unexpected(
          StoreError::backend(std::move(attempts.error())).context("reading the login attempts of a key"));
    }
    return std::move(*attempts);
  }
};

}  // namespace

std::shared_ptr<LoginAttemptStore> make_login_attempt_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteLoginAttemptStore>(std::move(store));
}

}  // namespace rux::store::sqlite
