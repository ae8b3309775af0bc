// Agent turns in memory (turn_tables.hpp). Each write compares the order value of the
// stored entry with its own in one critical section, so the enqueuing request and the
// worker writing the same turn cannot interleave within one entry.
#include <utility>

#include "core/store/memory/memory_stores.hpp"
#include "core/store/memory/turn_tables.hpp"
#include "core/store/turn_order.hpp"
#include "core/store/turn_store.hpp"

namespace rux::store::memory {

namespace {

std::int64_t order_of(const TurnRecord& r) { return turn_order_key(r.created_at, r.job_id, r.status); }

bool in_progress(JobStatus s) { return s == JobStatus::Queued || s == JobStatus::Running; }

class MemoryTurnStore final : public MemoryBacked<TurnStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_turn(const TurnRecord& record) override {
    const std::int64_t order = order_of(record);
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& t = state.tables<TurnTables>();
      // Equal order values: the later write wins.
      if (const TurnRecord* stored = t.latest_turns.find_stored({record.organisation_id, record.conversation_id});
          stored == nullptr || order_of(*stored) <= order)
        t.latest_turns.put({record.organisation_id, record.conversation_id}, record);
      if (!record.channel_id) return {};
      const auto key = KeyedTable<3, ChannelTurn>::KeyView{record.organisation_id, *record.channel_id,
                                                            record.conversation_id};
      if (const ChannelTurn* stored = t.channel_turns.find_stored(key); stored == nullptr || stored->order <= order)
        t.channel_turns.put(key, ChannelTurn{order, in_progress(record.status) ? std::optional(record) : std::nullopt});
      return {};
    });
  }

  StoreResult<std::optional<TurnRecord>> get_turn(std::string_view organisation_id,
                                                  std::string_view conversation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<TurnRecord>> {
      return state.tables<TurnTables>().latest_turns.find({organisation_id, conversation_id});
    });
  }

  StoreResult<std::vector<TurnRecord>> list_channel_turns(std::string_view organisation_id,
                                                          std::string_view channel_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<TurnRecord>> {
      std::vector<TurnRecord> out;
      state.tables<TurnTables>().channel_turns.for_each(
          KeyedTable<3, ChannelTurn>::Prefix<2>{organisation_id, channel_id}, [&](const auto&, const ChannelTurn& c) {
            if (c.record) out.push_back(*c.record);
          });
      return out;
    });
  }
};

}  // namespace

std::shared_ptr<TurnStore> make_turn_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryTurnStore>(std::move(store));
}

}  // namespace rux::store::memory
