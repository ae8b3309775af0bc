#include "core/events/revocation_targets.hpp"

#include "core/domain/conversations/participants.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

using Kind = RevocationTarget::Kind;

std::vector<RevocationTarget> targets_of(const events::EventEnvelope& e) {
  const events::Payload& p = e.payload;
  const auto one = [](Kind kind, std::string first, std::string second = {}) {
    return std::vector<RevocationTarget>{{kind, std::move(first), std::move(second)}};
  };
  const auto person_leaving = [&](const std::string& user_id) {
    return std::vector<RevocationTarget>{{Kind::User, user_id, {}}, {Kind::OrganisationScope, e.organisation_id, {}}};
  };
  const auto member_leaving = [&](const std::string& user_id) {
    return std::vector<RevocationTarget>{{Kind::SpaceMember, e.workspace_id, user_id},
                                         {Kind::SpaceScope, e.workspace_id, {}}};
  };
  const auto participant_leaving = [&](const std::string& conversation_id, const std::string& key) {
    // Only a person's grants: an agent holds none.
    if (auto user = user_id_from_key(key)) return one(Kind::ConversationParticipant, conversation_id, *user);
    return std::vector<RevocationTarget>{};
  };

  if (const auto* m = p.get<events::UserDeactivated>()) return person_leaving(m->user_id);
  if (const auto* m = p.get<events::UserIdentityRemoved>()) return person_leaving(m->user_id);
  if (const auto* m = p.get<events::UserErased>()) return person_leaving(m->user_id);
  if (p.get<events::WorkspaceArchived>() || p.get<events::WorkspaceDeleted>()) return one(Kind::Space, e.workspace_id);
  if (const auto* m = p.get<events::WorkspaceMemberRoleChanged>()) return member_leaving(m->user_id);
  if (const auto* m = p.get<events::WorkspaceMemberRemoved>()) return member_leaving(m->user_id);
  if (const auto* m = p.get<events::ConversationDeleted>()) return one(Kind::Conversation, m->conversation_id);
  if (const auto* m = p.get<events::ConversationVisibilityChanged>()) return one(Kind::Conversation, m->conversation_id);
  if (const auto* m = p.get<events::ConversationParticipantLeft>())
    return participant_leaving(m->conversation_id, m->participant_key);
  if (const auto* m = p.get<events::ConversationParticipantRemoved>())
    return participant_leaving(m->conversation_id, m->participant_key);
  if (const auto* m = p.get<events::ConversationParticipantRevoked>())
    return participant_leaving(m->conversation_id, m->participant_key);
  if (const auto* m = p.get<events::ShareLinkRevoked>()) return one(Kind::ShareLink, m->link_id);
  if (const auto* m = p.get<events::ShareLinkPaused>()) return one(Kind::ShareLink, m->link_id);
  if (const auto* m = p.get<events::ShareLinkRefreshed>()) return one(Kind::ShareLink, m->link_id);
  if (p.get<events::ShareLinkSettingsChanged>()) return one(Kind::OrganisationScope, e.organisation_id);
  if (const auto* m = p.get<events::ChannelArchived>()) {
    if (m->archived) return one(Kind::Channel, m->channel_id);
    return {};
  }
  if (const auto* m = p.get<events::ChannelMemberRemoved>()) return one(Kind::ChannelMember, m->channel_id, m->user_id);
  if (const auto* m = p.get<events::ChannelDeleted>()) return one(Kind::Channel, m->channel_id);
  if (const auto* m = p.get<events::AppInstanceStopped>()) return one(Kind::AppInstance, m->instance_id);
  return {};
}

}  // namespace

std::optional<Revocation> revocation_targets(std::span<const std::uint8_t> encoded_envelope) {
  auto envelope = events::EventEnvelope::decode(encoded_envelope);
  if (!envelope) return std::nullopt;
  std::vector<RevocationTarget> targets = targets_of(*envelope);
  if (targets.empty() || !envelope->occurred_at) return std::nullopt;
  const Timestamp at{envelope->occurred_at->seconds, static_cast<std::uint32_t>(envelope->occurred_at->nanos)};
  return Revocation{std::move(targets), at.plus_seconds(kRevocationGraceSeconds)};
}

}  // namespace rux
