// The tables that every write reaches through commit_effects: the outbox and the
// pending e-mails. The outbox store and the pending-e-mail store read them.
#pragma once

#include <string>
#include <vector>

#include "core/store/memory/keyed_table.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store::memory {

struct OutboxEntry {
  OutboxEvent event;
  bool published = false;
};

struct EffectTables {
  std::vector<OutboxEntry> outbox;             // append order; never trimmed
  KeyedTable<1, std::string> pending_emails;  // e-mail id -> sealed e-mail
};

}  // namespace rux::store::memory
