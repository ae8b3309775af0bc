// Who did something: a reference to a principal by its kind and id, read from the
// object form or a two-element array.
#pragma once

#include <optional>
#include <string>

#include "base/record_codec.hpp"

namespace rux {

enum class ActorKind { User, Agent, ServiceIdentity, System, PlatformUser };
RUX_ENUM_SPELLINGS(ActorKind, "user", "agent", "service_identity", "system", "platform_user")

struct ActorRef {
  ActorKind type = ActorKind::User;
  std::string id;

  // "user:<id>" or "agent:<id>"; none for the other kinds.
  [[nodiscard]] std::optional<std::string> participant_key() const;

  friend bool operator==(const ActorRef&, const ActorRef&) = default;
};
constexpr auto describe(codec::Tag<ActorRef>) {
  return codec::record("ActorRef", codec::field("type", &ActorRef::type), codec::field("id", &ActorRef::id));
}

}  // namespace rux
