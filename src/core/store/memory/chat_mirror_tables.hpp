// The tables of the chat mirror and its placeholders. Sets are tables of empty values;
// every table orders its keys, so the lists need no sort of their own.
#pragma once

#include <string>

#include "base/time.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/memory/keyed_table.hpp"

namespace rux::store::memory {

struct PlaceholderLease {
  std::string holder;
  Timestamp expires_at;  // lapsed from this instant on
};

struct ChatMirrorTables {
  struct Present {};
  KeyedTable<2, MirrorMessageRecord> mirror_messages;        // (organisation, platform message key)
  KeyedTable<2, MirrorThreadRecord> mirror_threads;          // (organisation, conversation)
  KeyedTable<3, PlatformMemberRecord> channel_members;       // (organisation, binding, platform user)
  KeyedTable<3, Present> hidden;                             // (organisation, conversation, platform message key)
  KeyedTable<3, Present> prompts;                            // (organisation, thread key, platform user)
  KeyedTable<2, PlaceholderRecord> placeholders;             // (organisation, placeholder)
  KeyedTable<4, Timestamp> placeholder_messages;             // (organisation, placeholder, conversation, message)
  KeyedTable<2, PlaceholderErasure> placeholder_erasures;    // (organisation, placeholder)
  KeyedTable<2, PlaceholderLease> placeholder_leases;        // (organisation, conversation)
  KeyedTable<3, Present> placeholders_by_user;               // (organisation, user, placeholder)
};

}  // namespace rux::store::memory
