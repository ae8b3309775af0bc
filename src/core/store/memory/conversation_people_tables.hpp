// The tables of conversation people: participants, member entries, the activity,
// author and mention indexes, reactions, notifications, profiles and space settings.
// Every table orders its keys byte by byte, so the lists that follow key order need no
// sort of their own. Activity times (entries, the space index, mentions) are stored
// floored to whole milliseconds, as the database keeps them.
#pragma once

#include <string>

#include "base/time.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/memory/keyed_table.hpp"

namespace rux::store::memory {

struct SpaceIndexEntry {
  std::string workspace_id;
  Timestamp last_message_at;
};

struct ConversationPeopleTables {
  KeyedTable<3, ParticipantRecord> participants;             // (organisation, conversation, participant key)
  KeyedTable<4, ConversationMemberEntry> member_entries;     // (organisation, space, user, conversation)
  KeyedTable<2, SpaceIndexEntry> space_index;                // (organisation, conversation)
  KeyedTable<4, AuthoredMessage> authors;                    // (organisation, user, conversation, message)
  KeyedTable<4, Timestamp> mentions;                         // (organisation, user, conversation, message)
  KeyedTable<5, Timestamp> reactions;                        // (organisation, conversation, message, key, emoji)
  KeyedTable<3, NotificationRecord> notifications;           // (organisation, user, id)
  KeyedTable<2, UserProfileRecord> user_profiles;            // (organisation, user)
  KeyedTable<3, AgentProfileRecord> agent_profiles;          // (organisation, space, agent)
  KeyedTable<2, WorkspaceConversationSettingsRecord> space_settings;  // (organisation, space)
};

}  // namespace rux::store::memory
