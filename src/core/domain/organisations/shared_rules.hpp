// Small rules that features elsewhere call: the answer to an image-service error, chat
// placeholders and their staleness, grouping texts, the text of a stored reply, the mention of a
// former member, who started a turn job and whether it is a conversation's, the name
// and last four characters of a model credential, and the cursor of the app-approvals
// list, which addresses an `entra` provider vouches for, and two error answers. Each is
// pure: it touches no store and returns its result to the caller.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/actor_ref.hpp"
#include "records/chat_mirror_records.hpp"
#include "records/organisation_record.hpp"

namespace rux {

struct ConversationRecord;
struct JobRecord;
struct Principal;

inline constexpr std::int64_t kPlaceholderStaleSeconds = 600;

// The answer to an image-service error: the status its code fixes, the code and
// message kept; an unknown code (compared byte for byte) is 503 `images_unavailable`.
[[nodiscard]] AppError image_service_error(std::string_view code, std::string_view message);

// A new placeholder for a chat-platform person, with an empty display name, made now.
[[nodiscard]] PlaceholderRecord new_placeholder(std::string id, std::string organisation_id, ChatPlatform platform,
                                                std::string platform_workspace_id, std::string platform_user_id,
                                                Timestamp now);

// Stale when there is no instant, or it lies more than 600 seconds before `reference`.
[[nodiscard]] bool placeholder_time_is_stale(const std::optional<Timestamp>& at, Timestamp reference);

// The second texts grouped under their first, keys in text order, each list in input
// order.
[[nodiscard]] std::map<std::string, std::vector<std::string>> group_texts(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// The stored model messages (JSON text) with `text` as the `text` of the first
// message's second content element, when that message has at least two; written back
// compact. Unreadable JSON is 500 `internal`.
[[nodiscard]] Result<std::string> set_reply_text(std::string_view messages_json, std::string_view text);

// The mention link of `link_user_id` as it reads after the erased person is replaced:
// "[@Former member](rux-user:<replacement>)" for the erased person's links, `link`
// unchanged for anybody else's.
[[nodiscard]] std::string former_member_mention(std::string_view erased_user_id, std::string_view replacement_id,
                                                std::string_view link_user_id, std::string_view link);

// Who started an agent-turn job: its creator as a user, or as a service identity when
// its payload's `principal_type` is "service_identity".
[[nodiscard]] ActorRef turn_job_actor(const JobRecord& job);

// Whether `job` is an agent turn of `conversation` in the caller's organisation, and
// (unless any author counts) started by the conversation's owner or the caller.
[[nodiscard]] bool is_conversation_turn_job(const Principal& caller, const ConversationRecord& conversation,
                                            const JobRecord& job, bool any_author);

// A model credential's name, trimmed: 1 to 64 of `a`-`z`, `0`-`9`, `-`, not starting
// or ending with `-`; else 422 `validation_failed` (field `name`, reason `required` or
// `invalid_credential_name`).
[[nodiscard]] Result<std::string> check_credential_name(std::string_view name);

// The last four characters of a secret that passed its own check (8 or more visible
// ASCII characters).
[[nodiscard]] std::string credential_last4(std::string_view secret);

// The cursor of the app-approvals list after an entry with these two ordering texts.
[[nodiscard]] std::string approval_list_cursor(std::string_view first, std::string_view second);

// Whether a single sign-on's provider may vouch for the person's organisation by the
// address alone: only an `entra` provider, and only for a domain (after the address's
// last "@", the whole address without one) listed exactly, byte for byte.
[[nodiscard]] bool email_domain_allowed(IdentityProviderKind kind, const std::vector<std::string>& allowed_domains,
                                        std::string_view email);

// 404 `not_found` "deleted space not found".
[[nodiscard]] AppError deleted_space_not_found();

// 409 `identity_in_use` "flow triggers run as this identity; deactivate them first",
// details {"trigger_count"}.
[[nodiscard]] AppError identity_in_use_error(std::uint64_t trigger_count);

}  // namespace rux
