// Which app front-end grants a domain event ends. A person leaving, a space archived, a
// link revoked or an instance stopped must end the grants that let a front end reach an
// app for them; the gateway drops the grants of each target issued before the cutoff,
// ten seconds after the event, so grants issued while the event was on its way go too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/time.hpp"

namespace rux {

struct RevocationTarget {
  enum class Kind {
    AppInstance,              // first: the instance
    ShareLink,                // first: the link
    SpaceMember,              // first: the space, second: the person
    User,                     // first: the person
    Space,                    // first: the space
    SpaceScope,               // first: the space
    OrganisationScope,        // first: the organisation
    ConversationParticipant,  // first: the conversation, second: the person
    Conversation,             // first: the conversation
    ChannelMember,            // first: the channel, second: the person
    Channel,                  // first: the channel
  };
  Kind kind = Kind::AppInstance;
  std::string first;
  std::string second;
  friend bool operator==(const RevocationTarget&, const RevocationTarget&) = default;
};

struct Revocation {
  std::vector<RevocationTarget> targets;
  Timestamp cutoff;
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

inline constexpr std::int64_t kRevocationGraceSeconds = 10;

// None for an envelope that does not decode, an event that ends no grant, or one
// without its time.
[[nodiscard]] std::optional<Revocation> revocation_targets(std::span<const std::uint8_t> encoded_envelope);

}  // namespace rux
