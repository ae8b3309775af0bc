// The organisations' model credentials, in memory in every edition.
#include "core/store/memory/memory_stores.hpp"
#include "core/store/model_credential_store.hpp"

namespace rux::store::memory {

namespace {

struct CredentialTables {
  KeyedTable<2, ModelCredentialRecord> credentials;  // (organisation, credential)
};

class MemoryModelCredentialStore final : public MemoryBacked<ModelCredentialStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::vector<ModelCredentialRecord>> list_model_credentials(std::string_view organisation_id) override {
    return on_tables<CredentialTables>([&](CredentialTables& t) { return t.credentials.list<1>({organisation_id}); });
  }

  StoreResult<std::uint64_t> count_model_credentials(std::string_view organisation_id) override {
    return on_tables<CredentialTables>([&](CredentialTables& t) {
      std::uint64_t n = 0;
      t.credentials.for_each<1>({organisation_id}, [&](const auto&, const auto&) { ++n; });
      return n;
    });
  }

  StoreResult<std::optional<ModelCredentialRecord>> get_model_credential(std::string_view organisation_id,
                                                                         std::string_view id) override {
    return on_tables<CredentialTables>([&](CredentialTables& t) { return t.credentials.find({organisation_id, id}); });
  }

  StoreResult<std::optional<ModelCredentialRecord>> find_model_credential_by_name(std::string_view organisation_id,
                                                                                  std::string_view name) override {
    return on_tables<CredentialTables>(
        [&](CredentialTables& t) { return named(t, organisation_id, name); });
  }

  StoreResult<CredentialWriteOutcome> create_model_credential(const ModelCredentialRecord& credential,
                                                              std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<CredentialWriteOutcome> {
      auto& t = tables(state);
      if (named(t, credential.organisation_id, credential.name)) return CredentialWriteOutcome::NameTaken;
      t.credentials.put({credential.organisation_id, credential.id}, credential);
      MemoryStore::commit_effects(state, events);
      return CredentialWriteOutcome::Written;
    });
  }

  StoreResult<CredentialWriteOutcome> update_model_credential(const ModelCredentialRecord& credential,
                                                              Timestamp expected_updated_at,
                                                              std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<CredentialWriteOutcome> {
      auto* stored = tables(state).credentials.find_mutable({credential.organisation_id, credential.id});
      if (!stored || stored->updated_at != expected_updated_at) return CredentialWriteOutcome::Stale;
      *stored = credential;
      MemoryStore::commit_effects(state, events);
      return CredentialWriteOutcome::Written;
    });
  }

  StoreResult<CredentialWriteOutcome> delete_model_credential(const ModelCredentialRecord& expected,
                                                              std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<CredentialWriteOutcome> {
      auto& t = tables(state);
      const auto* stored = t.credentials.find_stored({expected.organisation_id, expected.id});
      if (!stored || stored->updated_at != expected.updated_at) return CredentialWriteOutcome::Stale;
      t.credentials.erase({expected.organisation_id, expected.id});
      MemoryStore::commit_effects(state, events);
      return CredentialWriteOutcome::Written;
    });
  }

  StoreResult<std::uint64_t> noop_model_credential_count() override { return 0; }

 private:
  static CredentialTables& tables(MemoryState& state) { return state.tables<CredentialTables>(); }

  static std::optional<ModelCredentialRecord> named(const CredentialTables& t, std::string_view organisation_id,
                                                    std::string_view name) {
    std::optional<ModelCredentialRecord> found;
    t.credentials.for_each<1>({organisation_id}, [&](const auto&, const ModelCredentialRecord& c) {
      if (!found && c.name == name) found = c;
    });
    return found;
  }
};

}  // namespace

std::shared_ptr<ModelCredentialStore> make_model_credential_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryModelCredentialStore>(std::move(store));
}

}  // namespace rux::store::memory
