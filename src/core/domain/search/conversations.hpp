// The index documents of conversations: one "conversation:<id>" document carrying its
// title, readable by the space (a shared conversation), its channel (a thread of a
// channel restricted to its members) or each active participant (a private one). The
// title of a private conversation names its active people: "Plan · Ann, Bo", or the
// names alone without a title, so people find it by who is in it. Mentions in a title
// read as the current names of the people and agents they name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/participants.hpp"
#include "index/index.hpp"

namespace rux::fulltext {

// The title as the index and the search results show it.
[[nodiscard]] Result<std::string> conversation_search_title(const AppState& state,
                                                            const ConversationRecord& conversation,
                                                            const ConversationPeople& people);

// The conversation's documents; none when it does not exist or belongs to no space.
[[nodiscard]] Result<std::vector<index::IndexDocument>> build_conversation_documents(
    const AppState& state, std::string_view organisation_id, std::string_view conversation_id);

// Deletes everything the index holds for the conversation and writes its documents.
[[nodiscard]] Result<void> reindex_conversation(const AppState& state, index::OrgIndex& index,
                                                std::string_view organisation_id, std::string_view conversation_id);

}  // namespace rux::fulltext
