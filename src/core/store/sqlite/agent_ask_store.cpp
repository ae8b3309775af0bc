// AgentAskStore over SQLite: `agent_asks` (organisation_id, ask_id -> workspace_id,
// agent_id, status, created_at_ns, body), the person index `agent_asks_by_person`
// (organisation_id, user_id, ask_id) and the mutes in `agent_ask_mutes`
// (organisation_id, user_id, workspace_id, agent_id -> body).
//
// The person rows follow the record last written: put_ask and a won set_ask_status first
// delete the ask's rows, then write one per person of `ask_person_ids`. Keeping the rows
// of earlier writes would leave a person who was dropped from an ask still listing it.
// The status compare-and-set is one conditional UPDATE inside the write; a lost race
// commits nothing and the effects are never handed to the transaction.
#include <utility>

#include "core/store/agent_ask_store.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<7> kPutAsk{
    "INSERT OR REPLACE INTO agent_asks "
    "(organisation_id, ask_id, workspace_id, agent_id, status, created_at_ns, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"};
constexpr Query<AskRecord, 2> kAsk{"an ask", "SELECT body FROM agent_asks WHERE organisation_id = ?1 AND ask_id = ?2"};
constexpr Sql<5> kSetAskStatus{
    "UPDATE agent_asks SET status = ?1, body = ?2 WHERE organisation_id = ?3 AND ask_id = ?4 AND status = ?5"};
constexpr Sql<3> kPutAskPerson{
    "INSERT OR REPLACE INTO agent_asks_by_person (organisation_id, user_id, ask_id) VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kDeleteAskPeople{"DELETE FROM agent_asks_by_person WHERE organisation_id = ?1 AND ask_id = ?2"};
constexpr Sql<2> kDeleteAsk{"DELETE FROM agent_asks WHERE organisation_id = ?1 AND ask_id = ?2"};
constexpr Query<AskRecord, 2> kPersonAsks{
    "an ask",
    "SELECT a.body FROM agent_asks_by_person p "
    "JOIN agent_asks a ON a.organisation_id = p.organisation_id AND a.ask_id = p.ask_id "
    "WHERE p.organisation_id = ?1 AND p.user_id = ?2 ORDER BY a.created_at_ns DESC, a.ask_id DESC"};
constexpr Query<AskRecord, 4> kAgentAsksSince{
    "an ask",
    "SELECT body FROM agent_asks WHERE organisation_id = ?1 AND workspace_id = ?2 AND agent_id = ?3 "
    "AND created_at_ns >= ?4 ORDER BY created_at_ns DESC, ask_id DESC"};

constexpr Sql<5> kPutMute{
    "INSERT OR REPLACE INTO agent_ask_mutes (organisation_id, user_id, workspace_id, agent_id, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<4> kDeleteMute{
    "DELETE FROM agent_ask_mutes WHERE organisation_id = ?1 AND user_id = ?2 AND workspace_id = ?3 AND agent_id = ?4"};
constexpr Query<AgentMuteRecord, 2> kMutes{
    "a mute",
    "SELECT body FROM agent_ask_mutes WHERE organisation_id = ?1 AND user_id = ?2 ORDER BY workspace_id, agent_id"};

// Replaces the ask's person rows with those of `ask`.
StoreResult<void> write_ask_people(Tx& tx, const AskRecord& ask) {
  if (auto deleted = tx.run(kDeleteAskPeople, ask.organisation_id, ask.id); !deleted)
    return std::unexpected(std::move(deleted.error()));
  for (const std::string& user_id : ask_person_ids(ask)) {
    if (auto written = tx.run(kPutAskPerson, ask.organisation_id, user_id, ask.id); !written)
      return std::unexpected(std::move(written.error()));
  }
  return {};
}

class SqliteAgentAskStore final : public SqliteBacked<AgentAskStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_ask(const AskRecord& ask, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) -> StoreResult<void> {
      if (auto written = tx.run(kPutAsk, ask.organisation_id, ask.id, ask.workspace_id, ask.agent_id,
                                enum_text(ask.status), unix_nanos(ask.created_at), write_record(ask));
          !written)
        return std::unexpected(std::move(written.error()));
      return write_ask_people(tx, ask);
    });
  }

  StoreResult<std::optional<AskRecord>> get_ask(std::string_view organisation_id, std::string_view ask_id) override {
    return db().read([&](Read& r) { return r.one(kAsk, organisation_id, ask_id); });
  }

  StoreResult<bool> set_ask_status(const AskRecord& ask, AskStatus expected,
                                   std::span<const OutboxEvent> effects) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto changed = tx.run(kSetAskStatus, enum_text(ask.status), write_record(ask), ask.organisation_id, ask.id,
                            enum_text(expected));
      if (!changed) return std::unexpected(std::move(changed.error()));
      if (*changed == 0) return false;
      if (auto people = write_ask_people(tx, ask); !people) return std::unexpected(std::move(people.error()));
      if (auto recorded = tx.commit_effects(effects); !recorded) return std::unexpected(std::move(recorded.error()));
      return true;
    });
  }

  StoreResult<std::vector<AskRecord>> list_person_asks(std::string_view organisation_id,
                                                       std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kPersonAsks, organisation_id, user_id); });
  }

  StoreResult<std::vector<AskRecord>> list_agent_asks_since(std::string_view organisation_id,
                                                            std::string_view workspace_id, std::string_view agent_id,
                                                            Timestamp since) override {
    return db().read(
        [&](Read& r) { return r.all(kAgentAsksSince, organisation_id, workspace_id, agent_id, unix_nanos(since)); });
  }

  StoreResult<void> delete_ask(const AskRecord& ask) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      if (auto deleted = tx.run(kDeleteAsk, ask.organisation_id, ask.id); !deleted)
        return std::unexpected(std::move(deleted.error()));
      return without_count(tx.run(kDeleteAskPeople, ask.organisation_id, ask.id));
    });
  }

  StoreResult<void> mute_agent(const AgentMuteRecord& m, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kPutMute, m.organisation_id, m.user_id, m.workspace_id, m.agent_id, write_record(m)));
    });
  }

  StoreResult<void> unmute_agent(std::string_view organisation_id, std::string_view user_id,
                                 std::string_view workspace_id, std::string_view agent_id,
                                 std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kDeleteMute, organisation_id, user_id, workspace_id, agent_id));
    });
  }

  StoreResult<std::vector<AgentMuteRecord>> list_mutes(std::string_view organisation_id,
                                                       std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kMutes, organisation_id, user_id); });
  }
};

}  // namespace

std::shared_ptr<AgentAskStore> make_agent_ask_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteAgentAskStore>(std::move(store));
}

}  // namespace rux::store::sqlite
