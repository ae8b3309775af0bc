// A posted message in its two stored forms: the ChatMessage people see and the model
// message the assistant's turns read back (role "user", text blocks: the context block
// that says who speaks, from where and when, the optional author block, the attached
// files, then the text). The transcript of later turns reads this layout, so it is
// fixed.
//
// Text that people wrote goes into the model message with its "<rux_" and "</rux_"
// neutralised: a message cannot open or close a block of its own, so nobody forges an
// author or acting-for block by typing one. The ChatMessage keeps the text as written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "records/chat_message.hpp"
#include "records/enums.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// An attached file as resolved for the post: its folders from the top of the space
// down, as (id, name); the top folder "root" adds nothing to the path.
struct TurnAttachment {
  std::string file_id;
  std::string name;
  std::vector<std::pair<std::string, std::string>> folders;
};

// What the poster was looking at; each id keeps only ASCII letters, digits, "-" and "_",
// at most 64 of them, in the context block.
struct ViewingContext {
  std::optional<std::string> organisation_id;
  std::optional<std::string> user_id;
};

struct TurnTextInput {
  std::string_view conversation_id;
  std::string_view text;
  ViewingContext viewing;
  std::span<const TurnAttachment> attachments;
  std::span<const std::string> mentions;  // participant keys
  std::optional<std::string_view> client_message_id;
  std::optional<std::string_view> quote;  // the quoted message's id
  std::optional<MessageSource> origin;
  std::optional<Locale> interface_locale;
  // The poster's author block, placed right after the context block when the
  // conversation-people gate is open.
  std::optional<std::string> author_block;
};

struct TurnText {
  ChatMessage message;
  boost::json::value model_message;  // {"role":"user","content":[text blocks]}
};

// Both forms of a person's (or service identity's) post; the state's clock is read once
// and its id generator gives the id of a message without a client message id.
[[nodiscard]] TurnText turn_context_text(const AppState& state, const Principal& actor, const TurnTextInput& input);

// The author block of the poster: a service identity as `service_identity`, a person as
// `user`, with the display name and the space role (`viewer`, `editor`, `admin`).
[[nodiscard]] std::string poster_author_block(const Principal& actor, std::optional<std::string_view> space_role);

}  // namespace rux::conversations
