// App approvals with the open asks of each approval target, and AI settings, in memory
// in every edition. Writes replace without comparing: callers make their own checks.
#include <set>
#include <string>

#include "core/store/ai_settings_store.hpp"
#include "core/store/app_approval_store.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct ApprovalTables {
  KeyedTable<3, AppApprovalRecord> approvals;        // (organisation, space, app)
  KeyedTable<3, std::set<std::string>> target_asks;  // (organisation, space, target key)
  KeyedTable<1, AiSettingsRecord> ai_settings;       // organisation
};

class MemoryAppApprovalStore final : public MemoryBacked<AppApprovalStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<AppApprovalRecord>> get_app_approval(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view app_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<AppApprovalRecord>> {
      return tables(state).approvals.find({organisation_id, workspace_id, app_id});
    });
  }

  StoreResult<std::vector<AppApprovalRecord>> list_app_approvals(std::string_view organisation_id,
                                                                 std::string_view workspace_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<AppApprovalRecord>> {
      return tables(state).approvals.list<2>({organisation_id, workspace_id});
    });
  }

  StoreResult<void> put_app_approval(const AppApprovalRecord& approval, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).approvals.put({approval.organisation_id, approval.workspace_id, approval.app_id}, approval);
      return {};
    });
  }

  StoreResult<void> delete_app_approval(std::string_view organisation_id, std::string_view workspace_id,
                                        std::string_view app_id, std::span<const OutboxEvent> events) override {
    // The events are recorded also when there was no approval to delete.
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).approvals.erase({organisation_id, workspace_id, app_id});
      return {};
    });
  }

  StoreResult<void> add_target_ask(std::string_view organisation_id, std::string_view workspace_id,
                                   std::string_view target_key, std::string_view ask_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      tables(state)
          .target_asks.find_or_insert({organisation_id, workspace_id, target_key}, [] { return std::set<std::string>(); })
          .emplace(ask_id);
      return {};
    });
  }

  StoreResult<std::vector<std::string>> list_target_asks(std::string_view organisation_id,
                                                         std::string_view workspace_id,
                                                         std::string_view target_key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<std::string>> {
      const auto* asks = tables(state).target_asks.find_stored({organisation_id, workspace_id, target_key});
      return asks ? std::vector<std::string>(asks->begin(), asks->end()) : std::vector<std::string>();
    });
  }

  StoreResult<void> delete_space_approvals(std::string_view organisation_id, std::string_view workspace_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      tables(state).approvals.erase_prefix<2>({organisation_id, workspace_id});
      tables(state).target_asks.erase_prefix<2>({organisation_id, workspace_id});
      return {};
    });
  }

  StoreResult<void> remove_target_ask(std::string_view organisation_id, std::string_view workspace_id,
                                      std::string_view target_key, std::string_view ask_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      // The target's entry stays, perhaps empty, until its space's approvals are deleted.
      if (auto* asks = tables(state).target_asks.find_mutable({organisation_id, workspace_id, target_key})) {
        if (auto it = asks->find(std::string(ask_id)); it != asks->end()) asks->erase(it);
      }
      return {};
    });
  }

 private:
  static ApprovalTables& tables(MemoryState& state) { return state.tables<ApprovalTables>(); }
};

class MemoryAiSettingsStore final : public MemoryBacked<AiSettingsStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<AiSettingsRecord>> get_ai_settings(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<AiSettingsRecord>> {
      return state.tables<ApprovalTables>().ai_settings.find({organisation_id});
    });
  }

  StoreResult<void> put_ai_settings(std::string_view organisation_id, const AiSettingsRecord& settings,
                                    std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<ApprovalTables>().ai_settings.put({organisation_id}, settings);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<AppApprovalStore> make_app_approval_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryAppApprovalStore>(std::move(store));
}
std::shared_ptr<AiSettingsStore> make_ai_settings_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryAiSettingsStore>(std::move(store));
}

}  // namespace rux::store::memory
