// AgentAskStore: asks that agents and flow steps put to people, indexed by the people
// they concern (`ask_person_ids`), and the mutes by which a person stops an agent of a
// space from asking them.
//
// An ask's status moves unconditionally through put_ask and conditionally through the
// compare-and-set set_ask_status: of two writers expecting the same status, one wins and
// the other's result is false, with nothing written and its effects not stored. Both
// writes rewrite the ask's person rows from the record they write, so a person dropped
// from an ask stops seeing it. The store restricts no transition.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/ask_records.hpp"

namespace rux::store {

class AgentAskStore {
 public:
  virtual ~AgentAskStore() = default;

  // 0. Replaces the ask whole, person rows included.
  [[nodiscard]] virtual StoreResult<void> put_ask(const AskRecord& ask, std::span<const OutboxEvent> effects) = 0;
  // 1.
  [[nodiscard]] virtual StoreResult<std::optional<AskRecord>> get_ask(std::string_view organisation_id,
                                                                      std::string_view ask_id) = 0;
  // 2. Writes `ask` (status, body and person rows) while the stored status is `expected`;
  // false, writing nothing and dropping the effects, otherwise or when there is no ask.
  // The space, agent and creation time stay those of the last put_ask.
  [[nodiscard]] virtual StoreResult<bool> set_ask_status(const AskRecord& ask, AskStatus expected,
                                                         std::span<const OutboxEvent> effects) = 0;
  // 3. Newest first (creation time, then id, descending).
  [[nodiscard]] virtual StoreResult<std::vector<AskRecord>> list_person_asks(std::string_view organisation_id,
                                                                             std::string_view user_id) = 0;
  // 4. The agent's asks in the space created at or after `since`, newest first.
  [[nodiscard]] virtual StoreResult<std::vector<AskRecord>> list_agent_asks_since(std::string_view organisation_id,
                                                                                  std::string_view workspace_id,
                                                                                  std::string_view agent_id,
                                                                                  Timestamp since) = 0;
  // 5. No effects.
  [[nodiscard]] virtual StoreResult<void> delete_ask(const AskRecord& ask) = 0;
  // 6. Muting again replaces the mute and its time.
  [[nodiscard]] virtual StoreResult<void> mute_agent(const AgentMuteRecord& mute,
                                                     std::span<const OutboxEvent> effects) = 0;
  // 7. The effects commit also when there was no mute.
  [[nodiscard]] virtual StoreResult<void> unmute_agent(std::string_view organisation_id, std::string_view user_id,
                                                       std::string_view workspace_id, std::string_view agent_id,
                                                       std::span<const OutboxEvent> effects) = 0;
  // 8. By space id, then agent id.
  [[nodiscard]] virtual StoreResult<std::vector<AgentMuteRecord>> list_mutes(std::string_view organisation_id,
                                                                             std::string_view user_id) = 0;
};

}  // namespace rux::store
