// What the turn tests look at in a conversation of organisation o1: whether its run
// record is gone, a waiting queued message, and the outbox events of one kind. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/outbox_store.hpp"

namespace rux::turn::testing {

// True when no run holds the conversation (probed by taking it and giving it back).
inline bool run_record_gone(const AppState& state, const char* conversation_id) {
  auto taken = state.stores.conversations->start_run("o1", conversation_id, store::StoredClaim{"probe", {}, {}});
  const bool free = taken && !*taken;
  if (free) {
    EXPECT_TRUE(state.stores.conversations->delete_run("o1", conversation_id, "probe"));
  }
  return free;
}

inline void queue_waiting_message(const AppState& state, const char* conversation_id) {
  QueuedMessageRecord waiting;
  waiting.id = "q1";
  waiting.organisation_id = "o1";
  waiting.conversation_id = conversation_id;
  waiting.author_id = "u1";
  waiting.text = "next";
  EXPECT_TRUE(state.stores.conversation_ux->put_queued_message(waiting, {}));
}

// How many unpublished events of o1 have the subject "rux.events.v1." + `type`.
inline std::size_t outbox_count(const AppState& state, std::string_view type) {
  auto page = state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"), Timestamp{4'000'000'000, 0},
                                                           std::nullopt, 100);
  EXPECT_TRUE(page);
  std::size_t n = 0;
  if (page)
    for (const auto& e : page->items) n += e.subject == "rux.events.v1." + std::string(type);
  return n;
}

}  // namespace rux::turn::testing
