// The tables of the chat store: the three record families (installations, links,
// bindings) with their claims, and the requests, threads, platform user records, link
// cut-offs and seen inbound events.
#pragma once

#include "base/time.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/memory/keyed_table.hpp"

namespace rux::store::memory {

struct ChatTables {
  struct Present {};
  KeyedTable<2, ChatInstallationRecord> installations;    // (organisation, id)
  KeyedTable<1, WorkspaceClaimHolder> workspace_claims;   // installation claim key
  KeyedTable<2, ChatLinkRecord> links;                    // (organisation, id)
  KeyedTable<1, ChatClaimHolder> platform_user_claims;    // link claim key
  KeyedTable<2, ChatBindingRecord> bindings;              // (organisation, id)
  KeyedTable<1, ChatClaimHolder> channel_claims;          // binding claim key
  KeyedTable<1, ChatRequestRecord> requests;              // token hash
  KeyedTable<1, Present> used_requests;                   // token hash
  KeyedTable<1, ChatThreadEntry> threads;                 // thread key
  KeyedTable<2, PlatformUserRecord> platform_users;       // (installation, platform user)
  KeyedTable<2, Timestamp> link_cutoffs;                  // (organisation, user)
  KeyedTable<1, Present> seen_inbound_events;             // event key
};

}  // namespace rux::store::memory
