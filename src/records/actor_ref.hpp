// Who did something: a reference to a principal by its kind and id.
#pragma once

#include <string>

#include "base/record_codec.hpp"

namespace rux {

enum class ActorKind { User, Agent, ServiceIdentity, System, PlatformUser };
RUX_ENUM_SPELLINGS(ActorKind, "user", "agent", "service_identity", "system", "platform_user")

struct ActorRef {
  ActorKind type = ActorKind::User;
  std::string id;
  friend bool operator==(const ActorRef&, const ActorRef&) = default;
};
constexpr auto describe(codec::Tag<ActorRef>) {
  return codec::record("ActorRef", codec::field("type", &ActorRef::type), codec::field("id", &ActorRef::id));
}

}  // namespace rux
