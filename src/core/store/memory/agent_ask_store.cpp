// AgentAskStore in memory: asks by (organisation, id), the person index by
// (organisation, person, ask) and mutes by (organisation, person, space, agent).
//
// The person rows follow the record last written, as in the database: put_ask and a won
// set_ask_status drop the ask's rows and file it under the people of the new record.
// The compare-and-set of set_ask_status and its effects run in one critical section. A
// won set_ask_status stores the new record whole, so the lists filter by its space,
// agent and creation time (the database keeps those columns from the last put_ask).
#include <algorithm>
#include <utility>

#include "core/store/agent_ask_store.hpp"
#include "core/store/memory/agent_ask_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

using T = AgentAskTables;
template <std::size_t N, class V, std::size_t M>
using Prefix = typename KeyedTable<N, V>::template Prefix<M>;

void newest_first(std::vector<AskRecord>& asks) {
  std::sort(asks.begin(), asks.end(), [](const AskRecord& a, const AskRecord& b) {
    if (a.created_at != b.created_at) return b.created_at < a.created_at;
    return b.id < a.id;
  });
}

void write_ask(T& t, const AskRecord& ask) {
  t.asks_by_person.erase_prefix_if(Prefix<3, T::Present, 1>{ask.organisation_id},
                                   [&](const auto& key, const auto&) { return key[2] == ask.id; });
  for (const std::string& user_id : ask_person_ids(ask)) t.asks_by_person.put({ask.organisation_id, user_id, ask.id}, {});
  t.asks.put({ask.organisation_id, ask.id}, ask);
}

class MemoryAgentAskStore final : public MemoryBacked<AgentAskStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_ask(const AskRecord& ask, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      write_ask(state.tables<T>(), ask);
      return {};
    });
  }

  StoreResult<std::optional<AskRecord>> get_ask(std::string_view organisation_id, std::string_view ask_id) override {
    return on_tables<T>([&](T& t) { return t.asks.find({organisation_id, ask_id}); });
  }

  StoreResult<bool> set_ask_status(const AskRecord& ask, AskStatus expected,
                                   std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<bool> {
      T& t = state.tables<T>();
      const AskRecord* stored = t.asks.find_stored({ask.organisation_id, ask.id});
      if (stored == nullptr || stored->status != expected) return false;
      write_ask(t, ask);
      return true;
    });
  }

  StoreResult<std::vector<AskRecord>> list_person_asks(std::string_view organisation_id,
                                                       std::string_view user_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<AskRecord> out;
      t.asks_by_person.for_each(Prefix<3, T::Present, 2>{organisation_id, user_id}, [&](const auto& key, const auto&) {
        if (auto ask = t.asks.find({organisation_id, key[2]})) out.push_back(std::move(*ask));
      });
      newest_first(out);
      return out;
    });
  }

  StoreResult<std::vector<AskRecord>> list_agent_asks_since(std::string_view organisation_id,
                                                            std::string_view workspace_id, std::string_view agent_id,
                                                            Timestamp since) override {
    return on_tables<T>([&](T& t) {
      std::vector<AskRecord> out;
      t.asks.for_each(Prefix<2, AskRecord, 1>{organisation_id}, [&](const auto&, const AskRecord& a) {
        if (a.workspace_id == workspace_id && a.agent_id == agent_id && !(a.created_at < since)) out.push_back(a);
      });
      newest_first(out);
      return out;
    });
  }

  StoreResult<void> delete_ask(const AskRecord& ask) override {
    return on_tables<T>([&](T& t) {
      t.asks.erase({ask.organisation_id, ask.id});
      t.asks_by_person.erase_prefix_if(Prefix<3, T::Present, 1>{ask.organisation_id},
                                       [&](const auto& key, const auto&) { return key[2] == ask.id; });
    });
  }

  StoreResult<void> mute_agent(const AgentMuteRecord& m, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().mutes.put({m.organisation_id, m.user_id, m.workspace_id, m.agent_id}, m);
      return {};
    });
  }

  StoreResult<void> unmute_agent(std::string_view organisation_id, std::string_view user_id,
                                 std::string_view workspace_id, std::string_view agent_id,
                                 std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().mutes.erase({organisation_id, user_id, workspace_id, agent_id});
      return {};
    });
  }

  StoreResult<std::vector<AgentMuteRecord>> list_mutes(std::string_view organisation_id,
                                                       std::string_view user_id) override {
    return on_tables<T>([&](T& t) { return t.mutes.list(Prefix<4, AgentMuteRecord, 2>{organisation_id, user_id}); });
  }
};

}  // namespace

std::shared_ptr<AgentAskStore> make_agent_ask_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryAgentAskStore>(std::move(store));
}

}  // namespace rux::store::memory
