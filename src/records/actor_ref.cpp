#include "records/actor_ref.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::ActorRef)

namespace rux {

std::optional<std::string> ActorRef::participant_key() const {
  switch (type) {
    case ActorKind::User: return "user:" + id;
    case ActorKind::Agent: return "agent:" + id;
    default: return std::nullopt;
  }
}

}  // namespace rux
