#include "core/events/record_events.hpp"

#include "proto/event_messages.hpp"
#include "records/access_grant.hpp"
#include "records/channel_records.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {

OutboxEvent conversation_event(const events::EventStamper& stamper, std::optional<std::string_view> actor_user_id,
                               const ConversationEventScope& conversation, events::Payload payload) {
  OutboxEvent event = events::build_event(stamper, actor_user_id, conversation.organisation_id,
                                          conversation.workspace_id, std::move(payload));
  events::with_conversation_id(event, conversation.id);
  return event;
}

OutboxEvent workspace_member_added_event(const events::EventStamper& stamper,
                                         std::optional<std::string_view> actor_user_id,
                                         const WorkspaceMemberRecord& member) {
  events::WorkspaceMemberAdded message;
  message.user_id = member.user_id;
  message.workspace_role = std::string(enum_text(member.workspace_role));
  message.joined_via = std::string(enum_text(member.joined_via));
  return events::build_event(stamper, actor_user_id, member.organisation_id, member.workspace_id,
                             events::Payload::workspace_member_added(std::move(message)));
}

OutboxEvent access_grant_changed_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                       const AccessGrant& grant, std::string_view role,
                                       std::string_view previous_role) {
  events::AccessGrantChanged message;
  message.user_id = grant.user_id;
  message.target = grant.target;
  message.source = grant.source;
  message.role = std::string(role);
  message.previous_role = std::string(previous_role);
  // Byte for byte: "Organisation" names a space.
  const std::optional<std::string_view> space =
      grant.target == kOrganisationTarget ? std::nullopt : std::optional<std::string_view>(grant.target);
  const std::optional<std::string_view> actor =
      actor_user_id.empty() ? std::nullopt : std::optional<std::string_view>(actor_user_id);
  return events::build_event(stamper, actor, grant.organisation_id, space,
                             events::Payload::access_grant_changed(std::move(message)));
}

OutboxEvent message_deleted_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                  const ConversationEventScope& conversation, std::string_view message_id) {
  events::ConversationMessageDeleted message;
  message.conversation_id = std::string(conversation.id);
  message.message_id = std::string(message_id);
  message.by = std::string(actor_user_id);
  message.channel_id = std::string(conversation.channel_id.value_or(std::string_view()));
  return conversation_event(stamper, actor_user_id, conversation,
                            events::Payload::conversation_message_deleted(std::move(message)));
}

namespace {

// The two channel member events carry the same fields.
template <class Message>
Message channel_member_message(std::optional<std::string_view> actor_user_id, const ChannelRecord& channel,
                               std::string_view user_id, std::string_view source) {
  Message message;
  message.channel_id = channel.id;
  message.user_id = std::string(user_id);
  message.by = std::string(actor_user_id.value_or(""));
  message.source = std::string(source);
  return message;
}

}  // namespace

OutboxEvent channel_member_added_event(const events::EventStamper& stamper,
                                       std::optional<std::string_view> actor_user_id, const ChannelRecord& channel,
                                       std::string_view user_id, std::string_view source) {
  return events::build_event(stamper, actor_user_id, channel.organisation_id, channel.workspace_id,
                             events::Payload::channel_member_added(channel_member_message<events::ChannelMemberAdded>(
                                 actor_user_id, channel, user_id, source)));
}

OutboxEvent channel_member_removed_event(const events::EventStamper& stamper,
                                         std::optional<std::string_view> actor_user_id, const ChannelRecord& channel,
                                         std::string_view user_id, std::string_view source) {
  return events::build_event(
      stamper, actor_user_id, channel.organisation_id, channel.workspace_id,
      events::Payload::channel_member_removed(
          channel_member_message<events::ChannelMemberRemoved>(actor_user_id, channel, user_id, source)));
}

}  // namespace rux
