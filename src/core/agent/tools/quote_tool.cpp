#include "core/agent/tools/quote_tool.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"

namespace rux::tools {

ToolOutcome run_quote_message(const ToolUse& use, const ToolContext& context) {
  const boost::json::value* id = nullptr;
  if (use.parsed && use.parsed->is_object()) id = use.parsed->as_object().if_contains("message_id");
  if (!id || !id->is_string()) return tool_error_message("invalid_input", "message_id is required");
  const std::string message_id(id->as_string());

  auto& conversations = *context.state->stores.conversations;
  auto conversation = conversations.get_conversation(context.principal->organisation_id(), context.conversation_id);
  if (!conversation) return tool_error_text(store::store_error_to_app_error(std::move(conversation.error())));
  if (!*conversation) return tool_error_message("not_found", "this conversation is gone");

  auto messages = conversations.list_messages((*conversation)->organisation_id, (*conversation)->id);
  Result<ChatMessage> quoted =
      messages ? conversations::check_quote(*messages, **conversation, conversations::QuoteInput{message_id}, std::nullopt)
               : Result<ChatMessage>(std::unexpected(store::store_error_to_app_error(std::move(messages.error()))));
  if (!quoted)
    return tool_error_from("not_quotable",
                           quoted.error().message + ": use the id of a message of this conversation that wasn't deleted");

  boost::json::object content;
  content["quoted"] = message_id;
  return tool_output(false, content, "Quoted a message");
}

}  // namespace rux::tools
