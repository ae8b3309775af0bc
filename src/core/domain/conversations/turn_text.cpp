#include "core/domain/conversations/turn_text.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/text_hash.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/identity/principal.hpp"

namespace rux::conversations {
namespace {

constexpr std::size_t kViewingIdChars = 64;

boost::json::object text_block(std::string text) {
  boost::json::object block;
  block["type"] = "text";
  block["text"] = std::move(text);
  return block;
}

std::string context_block(const Principal& actor, const TurnTextInput& input, Timestamp now) {
  std::string out = "<rux_context>\ncaller_user_id: ";
  out.append(actor.user_id());
  out.append("\ncaller_role: ");
  out.append(enum_text(actor.user.role));
  out.append("\ncaller_platform_admin: ");
  out.append(actor.acts_as_platform_admin() ? "true" : "false");
  out.append("\ncaller_organisation_id: ");
  out.append(actor.organisation_id());
  out.append("\ncaller_organisation_slug: ");
  out.append(actor.organisation.slug);
  if (input.viewing.organisation_id) {
    out.append("\nviewing_organisation_id: ");
    push_identifier_chars(out, *input.viewing.organisation_id, kViewingIdChars);
  }
  if (input.viewing.user_id) {
    out.append("\nviewing_user_id: ");
    push_identifier_chars(out, *input.viewing.user_id, kViewingIdChars);
  }
  if (input.interface_locale) {
    out.append("\ninterface_locale: ");
    out.append(enum_text(*input.interface_locale));
  }
  out.append("\nnow: ");
  out.append(utc_minute_text(now));
  out.append("\n</rux_context>");
  return out;
}

std::string attached_files_block(std::span<const TurnAttachment> attachments) {
  std::string out = "<attached_files>";
  for (const TurnAttachment& file : attachments) {
    std::string path;
    for (const auto& [id, name] : file.folders) {
      if (id == "root") continue;
      path.push_back('/');
      path.append(name);
    }
    path.push_back('/');
    path.append(file.name);
    out.append("\n<file id=\"");
    out.append(escape_html(file.file_id));
    out.append("\" path=\"");
    out.append(escape_html(path));
    out.append("\" link=\"");
    out.append(escape_html("rux-file:" + file.file_id));
    out.append("\" />");
  }
  out.append("\n</attached_files>");
  return out;
}

}  // namespace

std::string poster_author_block(const Principal& actor, std::optional<std::string_view> space_role) {
  const ActorRef principal{actor.service_identity ? ActorKind::ServiceIdentity : ActorKind::User, actor.user_id()};
  return author_block(principal, actor.user.display_name, space_role);
}

TurnText turn_context_text(const AppState& state, const Principal& actor, const TurnTextInput& input) {
  const Timestamp now = state.clock->now();
  TurnText out;
  ChatMessage& m = out.message;
  m.id = input.client_message_id ? client_message_uuid(input.conversation_id, *input.client_message_id)
                                 : state.ids->next().to_string();
  m.role = ChatRole::User;
  m.parts.emplace_back(TextPart{std::string(input.text)});
  m.created_at = now;
  for (const TurnAttachment& file : input.attachments) m.attachments.push_back(ChatAttachment{file.file_id, file.name});
  m.author = ActorRef{actor.service_identity ? ActorKind::ServiceIdentity : ActorKind::User, actor.user_id()};
  if (input.quote) m.quote = unresolved_quote(*input.quote);
  m.mentions.assign(input.mentions.begin(), input.mentions.end());
  if (input.origin) m.origin = MessageOrigin{*input.origin, std::nullopt};

  boost::json::array content;
  content.push_back(text_block(context_block(actor, input, now)));
  if (input.author_block) content.push_back(text_block(*input.author_block));
  if (!input.attachments.empty()) content.push_back(text_block(attached_files_block(input.attachments)));
  content.push_back(text_block(neutralise_rux_tags(input.text)));
  boost::json::object message;
  message["role"] = "user";
  message["content"] = std::move(content);
  out.model_message = std::move(message);
  return out;
}

}  // namespace rux::conversations
