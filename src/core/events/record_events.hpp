// The domain events that changes of stored records cause: a new space member, a
// changed access grant, a deleted message. Each builder fills its event message from
// the record, hands it to build_event (core/events/build_event.hpp) with the
// organisation, space and acting user the event belongs to, and answers the OutboxEvent
// that the caller commits with its store write. Pure: they copy what they need and cannot fail.
//
//   builder                        envelope space                 conversation   actor
//   workspace_member_added_event   the member's space             none           as given, or none
//   access_grant_changed_event     none for "organisation",       none           "" counts as none
//                                  else the target
//   message_deleted_event          the conversation's, or none    its id         as given
#pragma once

#include <optional>
#include <string_view>

#include "core/events/build_event.hpp"

namespace rux {

struct AccessGrant;
struct ChannelRecord;
struct WorkspaceMemberRecord;

// What the conversation events read of a conversation: the fields of these names of
// its record.
struct ConversationEventScope {
  std::string_view id;
  std::string_view organisation_id;
  std::optional<std::string_view> workspace_id;
  std::optional<std::string_view> channel_id;
};

// An event about a conversation: build_event with the conversation's organisation and
// space, then the conversation's id set in the envelope. Should the payload not decode,
// the event stays as build_event made it, without the conversation.
[[nodiscard]] OutboxEvent conversation_event(const events::EventStamper& stamper,
                                             std::optional<std::string_view> actor_user_id,
                                             const ConversationEventScope& conversation, events::Payload payload);

// workspace_member.added: the member's user_id, role and way of joining, spelled as the
// member record stores them.
[[nodiscard]] OutboxEvent workspace_member_added_event(const events::EventStamper& stamper,
                                                       std::optional<std::string_view> actor_user_id,
                                                       const WorkspaceMemberRecord& member);

// access_grant.changed: the grant's person, target and source with the role after the
// change (empty when the grant is removed) and before it (empty when it is new).
[[nodiscard]] OutboxEvent access_grant_changed_event(const events::EventStamper& stamper,
                                                     std::string_view actor_user_id, const AccessGrant& grant,
                                                     std::string_view role, std::string_view previous_role);

// conversation.message_deleted: the conversation, the message, who deleted it and the
// conversation's channel (empty without one).
[[nodiscard]] OutboxEvent message_deleted_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                                const ConversationEventScope& conversation,
                                                std::string_view message_id);

// channel.member_added / channel.member_removed in the channel's organisation and space:
// the channel, the member, the acting person (also the event's actor; empty without one)
// and the caller's word for how it came about.
[[nodiscard]] OutboxEvent channel_member_added_event(const events::EventStamper& stamper,
                                                     std::optional<std::string_view> actor_user_id,
                                                     const ChannelRecord& channel, std::string_view user_id,
                                                     std::string_view source);
[[nodiscard]] OutboxEvent channel_member_removed_event(const events::EventStamper& stamper,
                                                       std::optional<std::string_view> actor_user_id,
                                                       const ChannelRecord& channel, std::string_view user_id,
                                                       std::string_view source);

}  // namespace rux
