// Leases, the outbox and processed events in memory. Nothing here expires rows: an
// expired lease stays stored and only counts as free; the outbox only grows; a
// processed mark lasts as long as the store, whatever retention the caller names.
#include <algorithm>
#include <string>
#include <vector>

#include "core/store/lease_store.hpp"
#include "core/store/memory/effect_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/processed_event_store.hpp"

namespace rux::store::memory {

namespace {

struct Lease {
  std::string holder;
  Timestamp expires_at;  // free from this instant on
};

struct CoordinationTables {
  KeyedTable<1, Lease> leases;                // name
  KeyedTable<2, bool> processed_events;       // (consumer, event id), a set
};

class MemoryLeaseStore final : public MemoryBacked<LeaseStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<bool> acquire_lease(std::string_view name, std::string_view holder, Duration ttl) override {
    // Read before the lock: a call that waited for it judges by when it started.
    const Timestamp now = mem().now();
    const Timestamp expires_at = expiry_after(now, ttl);
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& leases = state.tables<CoordinationTables>().leases;
      if (const Lease* lease = leases.find_stored({name}); lease && lease->holder != holder && now < lease->expires_at) {
        return false;
      }
      leases.put({name}, Lease{std::string(holder), expires_at});
      return true;
    });
  }

  StoreResult<void> release_lease(std::string_view name, std::string_view holder) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& leases = state.tables<CoordinationTables>().leases;
      if (const Lease* lease = leases.find_stored({name}); lease && lease->holder == holder) leases.erase({name});
      return {};
    });
  }
};

class MemoryOutboxStore final : public MemoryBacked<OutboxStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> append_outbox(std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      MemoryStore::commit_effects(state, events);
      return {};
    });
  }

  StoreResult<void> mark_outbox_published(std::string_view event_id, Duration) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      for (OutboxEntry& entry : state.tables<EffectTables>().outbox) {
        if (entry.event.id == event_id) entry.published = true;  // an id appended twice is marked twice
      }
      return {};
    });
  }

  StoreResult<Page<OutboxEvent>> list_unpublished_outbox(std::int32_t shard, Timestamp created_before,
                                                         std::optional<std::string_view> after,
                                                         std::uint64_t limit) override {
    std::vector<OutboxEvent> events = mem().run([&](MemoryState& state) {
      std::vector<OutboxEvent> out;
      for (const OutboxEntry& entry : state.tables<EffectTables>().outbox) {
        const OutboxEvent& e = entry.event;
        if (!entry.published && e.shard == shard && e.created_at < created_before && (!after || e.id > *after)) {
          out.push_back(e);
        }
      }
      return out;
    });
    std::stable_sort(events.begin(), events.end(),
                     [](const OutboxEvent& a, const OutboxEvent& b) { return a.id < b.id; });
    Page<OutboxEvent> page;
    if (events.size() >= limit && limit != 0) {
      events.resize(limit);
      page.next_cursor = events.back().id;
    } else if (limit == 0) {
      events.clear();
    }
    page.items = std::move(events);
    return page;
  }
};

class MemoryProcessedEventStore final : public MemoryBacked<ProcessedEventStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<bool> is_event_processed(std::string_view consumer, std::string_view event_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      return state.tables<CoordinationTables>().processed_events.contains({consumer, event_id});
    });
  }

  StoreResult<void> mark_event_processed(std::string_view consumer, std::string_view event_id, Duration) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<CoordinationTables>().processed_events.put({consumer, event_id}, true);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<LeaseStore> make_lease_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryLeaseStore>(std::move(store));
}
std::shared_ptr<OutboxStore> make_outbox_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryOutboxStore>(std::move(store));
}
std::shared_ptr<ProcessedEventStore> make_processed_event_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryProcessedEventStore>(std::move(store));
}

}  // namespace rux::store::memory
