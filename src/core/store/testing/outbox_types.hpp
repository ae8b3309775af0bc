// The event types waiting in an organisation's outbox shard, oldest first, as
// "file.purged" rather than the full subject: what a test of a change set checks it
// recorded. Tests only.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "core/events/build_event.hpp"
#include "core/store/outbox_store.hpp"

namespace rux::testing {

inline std::vector<std::string> outbox_types(store::OutboxStore& outbox, std::string_view organisation_id,
                                             Timestamp before) {
  auto page = outbox.list_unpublished_outbox(events::event_shard(organisation_id), before, std::nullopt, 1000);
  EXPECT_TRUE(page);
  std::vector<std::string> out;
  if (!page) return out;
  constexpr std::string_view kPrefix = "rux.events.v1.";
  for (const auto& e : page->items)
    out.push_back(e.subject.starts_with(kPrefix) ? e.subject.substr(kPrefix.size()) : e.subject);
  return out;
}

}  // namespace rux::testing
