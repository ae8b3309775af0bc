// The paths of the routes under
// /v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}
// and of those under its …/messages/{message_id}. Their codecs are instantiated once,
// in conversation_reads.cpp.
#pragma once

#include <string>

#include "base/record_codec.hpp"

namespace rux::http {

struct ConversationPath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
};
constexpr auto describe(codec::Tag<ConversationPath>) {
  using P = ConversationPath;
  return codec::record("ConversationPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id));
}

struct MessagePath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
  std::string message_id;
};
constexpr auto describe(codec::Tag<MessagePath>) {
  using P = MessagePath;
  return codec::record("MessagePath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id),
                       codec::field("message_id", &P::message_id));
}

}  // namespace rux::http
