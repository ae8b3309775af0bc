#include "core/domain/conversations/route_mentions.hpp"

#include <algorithm>

namespace rux::conversations {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (!contains(list, value)) list.push_back(std::move(value));
}

}  // namespace

std::optional<std::string> sole_conversation_agent(VisibilityClass visibility, ActorKind creator_kind,
                                                   const std::vector<std::string>& participant_keys) {
  std::optional<std::string> agent;
  std::size_t agents = 0;
  std::size_t people = 0;
  for (const auto& key : participant_keys) {
    const auto parsed = parse_participant_key(key);
    if (!parsed) continue;
    if (parsed->type == ParticipantType::Agent) {
      ++agents;
      agent = parsed->id;
    } else {
      ++people;
    }
  }
  if (agents != 1) return std::nullopt;
  if (visibility == VisibilityClass::Private) {
    if (people == 1 && participant_keys.size() == 2) return agent;
    return std::nullopt;
  }
  if (creator_kind == ActorKind::ServiceIdentity && people == 0) return agent;
  return std::nullopt;
}

MentionRouting route_mentions(const MentionRoutingInput& in) {
  MentionRouting out;
  // Only people and service identities post here; an agent's own post starts nobody.
  const bool may_start_agents = in.author.type == ActorKind::User || in.author.type == ActorKind::ServiceIdentity;
  std::optional<std::string> own_key;
  if (in.author.type == ActorKind::User) own_key = "user:" + in.author.id;

  std::optional<std::string> first;
  const bool person_in_own_private_chat =
      in.author.type == ActorKind::User && in.visibility == VisibilityClass::Private && contains(in.participant_keys, *own_key);
  const bool key_in_own_conversation = in.author.type == ActorKind::ServiceIdentity &&
                                       in.creator.type == ActorKind::ServiceIdentity && in.creator.id == in.author.id;
  if (person_in_own_private_chat || key_in_own_conversation)
    first = sole_conversation_agent(in.visibility, in.creator.type, in.participant_keys);
  else
    first = in.thread_agent;
  if (first && may_start_agents) add_once(out.answering_agents, *first);

  for (const auto& mention : in.mentions) {
    if (own_key && mention == *own_key) continue;
    const auto parsed = parse_participant_key(mention);
    if (!parsed) continue;
    const bool participant = contains(in.participant_keys, mention);
    if (parsed->type == ParticipantType::Agent) {
      if (participant) {
        if (may_start_agents) add_once(out.answering_agents, parsed->id);
      } else if (in.visibility != VisibilityClass::Channel) {
        add_once(out.missing_participants, mention);
      }
      continue;
    }
    if (participant || in.visibility == VisibilityClass::Shared || in.open_channel ||
        contains(in.channel_members, parsed->id))
      add_once(out.mentioned_people, parsed->id);
    else
      add_once(out.missing_participants, mention);
  }

  if (out.answering_agents.empty() && may_start_agents && in.quote_agent &&
      contains(in.participant_keys, *in.quote_agent)) {
    if (const auto parsed = parse_participant_key(*in.quote_agent); parsed && parsed->type == ParticipantType::Agent)
      out.answering_agents.push_back(parsed->id);
  }
  return out;
}

}  // namespace rux::conversations
