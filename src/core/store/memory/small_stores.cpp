// Login attempts, login flows, pending e-mails, cursors and the health probe in memory.
// Expired flows stay stored until they are taken, deleted or replaced; they are only
// no longer answered.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/store/cursor_store.hpp"
#include "core/store/duration.hpp"
#include "core/store/login_attempt_store.hpp"
#include "core/store/login_flow_store.hpp"
#include "core/store/memory/effect_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/store_health.hpp"

namespace rux::store::memory {

namespace {

struct LoginFlow {
  std::string sealed;
  Timestamp expires_at;  // live while now is strictly before it
};

struct SignInTables {
  KeyedTable<1, LoginFlow> login_flows;                   // id hash
  KeyedTable<1, std::vector<Timestamp>> login_attempts;  // key -> times, oldest first
  KeyedTable<1, std::string> cursors;                     // name
};

// `now` minus `window_seconds`; a window too large to subtract reaches the earliest or
// latest instant.
Timestamp window_cutoff(Timestamp now, std::int64_t window_seconds) {
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(now.seconds, window_seconds, &seconds)) {
    return window_seconds > 0 ? Timestamp{std::numeric_limits<std::int64_t>::min(), 0} : kLatestInstant;
  }
  return Timestamp{seconds, now.nanos};
}

class MemoryLoginAttemptStore final : public MemoryBacked<LoginAttemptStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::uint32_t> record_login_attempt(std::string_view key, std::int64_t window_seconds,
                                                  Timestamp now) override {
    const Timestamp cutoff = window_cutoff(now, window_seconds);
    return mem().run([&](MemoryState& state) -> StoreResult<std::uint32_t> {
      auto& times = state.tables<SignInTables>().login_attempts.find_or_insert({key}, [] {
        return std::vector<Timestamp>();
      });
      std::erase_if(times, [&](Timestamp t) { return t <= cutoff; });
      if (times.size() >= kMaxLoginAttempts) return kMaxLoginAttempts + 1;
      times.push_back(now);
      return static_cast<std::uint32_t>(times.size());
    });
  }

  StoreResult<void> clear_login_attempts(std::string_view key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<SignInTables>().login_attempts.erase({key});
      return {};
    });
  }
};

class MemoryLoginFlowStore final : public MemoryBacked<LoginFlowStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_login_flow(std::string_view id_hash, std::string_view sealed,
                                   std::chrono::nanoseconds ttl) override {
    const Timestamp expires_at = expiry_after(mem().now(), Duration(ttl));
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<SignInTables>().login_flows.put({id_hash}, LoginFlow{std::string(sealed), expires_at});
      return {};
    });
  }

  StoreResult<std::optional<std::string>> get_login_flow(std::string_view id_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      const LoginFlow* flow = state.tables<SignInTables>().login_flows.find_stored({id_hash});
      if (!flow || mem().now() >= flow->expires_at) return std::nullopt;
      return flow->sealed;
    });
  }

  StoreResult<void> delete_login_flow(std::string_view id_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<SignInTables>().login_flows.erase({id_hash});
      return {};
    });
  }

  StoreResult<std::optional<std::string>> take_login_flow(std::string_view id_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      auto& flows = state.tables<SignInTables>().login_flows;
      std::optional<LoginFlow> flow = flows.find({id_hash});
      if (!flow) return std::nullopt;
      flows.erase({id_hash});  // an expired flow goes too
      if (mem().now() >= flow->expires_at) return std::nullopt;
      return std::move(flow->sealed);
    });
  }
};

class MemoryPendingEmailStore final : public MemoryBacked<PendingEmailStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<std::string>> get_pending_email(std::string_view id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      return state.tables<EffectTables>().pending_emails.find({id});
    });
  }

  StoreResult<void> delete_pending_email(std::string_view id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<EffectTables>().pending_emails.erase({id});
      return {};
    });
  }
};

class MemoryCursorStore final : public MemoryBacked<CursorStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<std::string>> get_cursor(std::string_view name) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      return state.tables<SignInTables>().cursors.find({name});
    });
  }

  StoreResult<void> set_cursor(std::string_view name, std::string_view cursor) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<SignInTables>().cursors.put({name}, std::string(cursor));
      return {};
    });
  }
};

// Nothing in memory can be unavailable.
class MemoryStoreHealth final : public MemoryBacked<StoreHealth> {
 public:
  using MemoryBacked::MemoryBacked;
  StoreResult<void> ping() override { return {}; }
};

}  // namespace

std::shared_ptr<LoginAttemptStore> make_login_attempt_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryLoginAttemptStore>(std::move(store));
}
std::shared_ptr<LoginFlowStore> make_login_flow_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryLoginFlowStore>(std::move(store));
}
std::shared_ptr<PendingEmailStore> make_pending_email_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryPendingEmailStore>(std::move(store));
}
std::shared_ptr<CursorStore> make_cursor_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryCursorStore>(std::move(store));
}
std::shared_ptr<StoreHealth> make_store_health(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryStoreHealth>(std::move(store));
}

}  // namespace rux::store::memory
