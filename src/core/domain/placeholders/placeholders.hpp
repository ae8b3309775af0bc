// Chat placeholders: the author of record of messages that reached a conversation from
// Slack or Teams, written by a person whose platform account is linked to nobody in the
// organisation. Each such message is indexed under its placeholder; a placeholder exists
// while its record exists, but one whose record is gone still counts while messages or
// an erasure entry are kept under it.
//
// The placeholder id is a keyed hash of (organisation, platform, platform workspace,
// platform user) under the installation key (vault::placeholder_id), so the same person
// always maps to the same id and the id does not give the platform identity away.
//
// The Local organisation has no chat platforms: its lookups are refused.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "records/chat_mirror_records.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::placeholders {

[[nodiscard]] Result<bool> placeholder_has_messages(const AppState& state, std::string_view organisation_id,
                                                    std::string_view placeholder_id);

// Removes the index entries of one conversation's messages under a placeholder, and the
// placeholder with them when they were its last: its record is deleted first and put
// back when messages were indexed under it meanwhile (a message of the person arrived),
// so those keep their author. Runs under the conversation's placeholder lease; `stop`
// is checked before each write.
[[nodiscard]] Result<void> drop_conversation_placeholder_messages(const AppState& state,
                                                                  std::string_view organisation_id,
                                                                  std::string_view conversation_id,
                                                                  std::string_view placeholder_id,
                                                                  const std::vector<std::string>& message_ids,
                                                                  std::stop_token stop);

// A message's mirror copy, when there is one not yet deleted, marked deleted now.
[[nodiscard]] Result<void> mark_mirror_copy_deleted(const AppState& state, std::string_view organisation_id,
                                                    std::string_view conversation_id, std::string_view message_id,
                                                    std::stop_token stop);

// The index entry of a message that no version of its conversation holds: looked up once
// more; still missing and indexed more than 10 minutes ago (or at no known time), the
// entry goes and the mirror copy is marked deleted; younger, it stays, since the message
// is still being stored. Answers whether the entry went.
[[nodiscard]] Result<bool> drop_stale_entry(const AppState& state, std::string_view organisation_id,
                                            std::string_view placeholder_id, std::string_view conversation_id,
                                            std::string_view message_id, std::stop_token stop);

// The placeholder found for a data subject request, with the messages still under it.
struct PlaceholderLookup {
  PlaceholderRecord placeholder;
  std::vector<store::ConversationMessageRef> messages;
};

// The placeholder of a platform user: the stored record, or one made on the spot (empty
// display name, created now) while messages or an erasure entry are still kept under its
// id. Without a platform workspace id, that of the organisation's current installation
// for the platform. Refusals: the Local organisation (422 `unsupported`), the admin check,
// 404 `not_found` "placeholder not found".
[[nodiscard]] Result<PlaceholderLookup> find_chat_placeholder(const AppState& state, const Principal& caller,
                                                              std::string_view organisation_id, ChatPlatform platform,
                                                              std::string_view platform_user_id,
                                                              std::optional<std::string_view> platform_workspace_id);

[[nodiscard]] AppError stopped_error();  // the work was stopped before a write

}  // namespace rux::placeholders
