#include "core/agent/model/model_request.hpp"

#include "core/agent/model/model_catalogue.hpp"
#include "core/agent/model/prompt_texts.hpp"
#include "core/agent/model/small_model.hpp"
#include "core/agent/model/wire_helpers.hpp"

namespace rux {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr std::string_view kAskingTools[] = {"ask_person", "request_approval", "post_result"};
constexpr std::string_view kCollectionTools[] = {"list_collections", "query_records", "get_record",
                                                 "create_record",    "update_record", "move_record"};
constexpr std::string_view kHelpTools[] = {"search_rux_help", "read_rux_help"};

std::string_view type_of(const value& block) {
  if (!block.is_object()) return {};
  const auto* t = block.as_object().if_contains("type");
  return t != nullptr && t->is_string() ? std::string_view(t->as_string()) : std::string_view();
}

bool is_compaction_with_text(const value& block) {
  if (type_of(block) != "compaction") return false;
  const auto* c = block.as_object().if_contains("content");
  return c != nullptr && c->is_string();
}

value role_of(const value& message) {
  if (!message.is_object()) return nullptr;
  const auto* r = message.as_object().if_contains("role");
  return r != nullptr ? *r : value(nullptr);
}

// Removes the blocks `drop` names. A message whose block list is, or becomes, empty is
// dropped; the message right after a dropped one joins the last kept message when both
// have the same role.
template <class Drop>
std::vector<value> filter_blocks(std::vector<value> messages, Drop drop) {
  std::vector<value> out;
  bool after_dropped = false;
  for (value& message : messages) {
    if (message.is_object()) {
      if (auto* content = message.as_object().if_contains("content"); content != nullptr && content->is_array()) {
        array kept;
        for (value& block : content->as_array()) {
          if (!drop(block)) kept.push_back(std::move(block));
        }
        if (kept.empty()) {
          after_dropped = true;
          continue;
        }
        *content = std::move(kept);
      }
    }
    if (after_dropped && !out.empty() && role_of(out.back()) == role_of(message)) {
      object& last = out.back().as_object();
      array merged = content_blocks(last.contains("content") ? last["content"] : value(nullptr));
      const array more = content_blocks(message.as_object().contains("content") ? message.as_object()["content"] : value(nullptr));
      merged.insert(merged.end(), more.begin(), more.end());
      last["content"] = std::move(merged);
    } else {
      out.push_back(std::move(message));
    }
    after_dropped = false;
  }
  return out;
}

object text_block(std::string_view text) {
  object block;
  block["type"] = "text";
  block["text"] = text;
  return block;
}

const value* find_definition(const array& list, std::string_view name) {
  for (const value& d : list) {
    if (block_name(d) == name) return &d;
  }
  return nullptr;
}

bool names(std::span<const std::string> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

object quote_message_tool() {
  object message_id;
  message_id["type"] = "string";
  object properties;
  properties["message_id"] = std::move(message_id);
  // Keys in byte order, as every tool definition is sent.
  object schema;
  schema["properties"] = std::move(properties);
  schema["required"] = array{"message_id"};
  schema["type"] = "object";
  object tool;
  tool["description"] =
      "Show your reply as a reply to an earlier message of this conversation, with a quote of it above your text. "
      "message_id is the id in that message's <rux_message> block.";
  tool["input_schema"] = std::move(schema);
  tool["name"] = "quote_message";
  return tool;
}

ModelRequest build_model_request(std::string_view model_id, const RequestAgent* agent,
                                 std::span<const value> messages, bool run_code, bool sandbox,
                                 const PromptSwitches& switches, const ToolDefinitionLists& tools) {
  const ModelInfo* entry = find_model(model_id);
  const bool anthropic = entry == nullptr || entry->provider == ModelProvider::Anthropic;
  ModelRequest request;
  object body;

  // 1. Fixed settings.
  body["model"] = model_id;
  body["max_tokens"] = kMaxOutputTokens;
  body["stream"] = true;
  object thinking;
  thinking["type"] = "adaptive";
  thinking["display"] = "summarized";
  object output_config;
  output_config["effort"] = "medium";

  // 2. Server fallbacks: the built-in assistant on a larger Claude model, outside the EU.
  const bool fallbacks = agent == nullptr && entry != nullptr && entry->provider == ModelProvider::Anthropic &&
                         entry->fallback && !model_id.ends_with(kEuSuffix);
  // 3. Server compaction.
  const bool compaction = std::holds_alternative<ServerCompaction>(pick_small_model(model_id));
  // 4. Thinking binding, for a catalogue Claude model.
  if (entry != nullptr && entry->provider == ModelProvider::Anthropic) {
    object binding;
    binding["prefix_mismatch_behavior"] = "drop_block";
    thinking["block_binding"] = std::move(binding);
  }
  body["thinking"] = std::move(thinking);
  body["output_config"] = std::move(output_config);
  if (fallbacks) {
    body["fallbacks"] = "default";
    request.betas.emplace_back(kFallbackBeta);
  }
  if (compaction) {
    object trigger;
    trigger["type"] = "input_tokens";
    trigger["value"] = 150000;
    object edit;
    edit["type"] = "compact_20260112";
    edit["trigger"] = std::move(trigger);
    edit["instructions"] = prompts::kCompactionInstructions;
    object management;
    management["edits"] = array{std::move(edit)};
    body["context_management"] = std::move(management);
    request.betas.emplace_back(kCompactionBeta);
  }
  if (entry != nullptr && entry->provider == ModelProvider::Anthropic) request.betas.emplace_back(kThinkingBindingBeta);

  // 5. History.
  std::vector<value> history = messages_since_compaction(messages);
  if (compaction) {
    for (value& message : history) {
      if (!message.is_object()) continue;
      auto* content = message.as_object().if_contains("content");
      if (content == nullptr || !content->is_array()) continue;
      for (value& block : content->as_array()) {
        if (type_of(block) == "compaction") block.as_object().erase("endpoint");
      }
    }
  }
  if (anthropic) {
    history = filter_blocks(std::move(history), [](const value& b) { return type_of(b) == "reasoning"; });
  }
  if (!(compaction && fallbacks)) {
    if (!compaction) {
      std::vector<value> with_summaries;
      for (value& message : history) {
        const value* content = message.is_object() ? message.as_object().if_contains("content") : nullptr;
        if (content != nullptr && content->is_array() && !content->as_array().empty() &&
            is_compaction_with_text(content->as_array().front())) {
          object user;
          user["role"] = "user";
          user["content"] = array{text_block(content->as_array().front().as_object().at("content").as_string())};
          with_summaries.emplace_back(std::move(user));
        }
        with_summaries.push_back(std::move(message));
      }
      history = std::move(with_summaries);
    }
    history = filter_blocks(std::move(history), [&](const value& b) {
      const std::string_view t = type_of(b);
      return (t == "compaction" && !compaction) || (t == "fallback" && !fallbacks);
    });
  }

  // 6. System blocks.
  array system;
  system.push_back(text_block(agent == nullptr ? prompts::kBuiltinBasePrompt : prompts::agent_base_prompt()));
  if (switches.help) system.push_back(text_block(prompts::kHelpBlock));
  if (switches.people) system.push_back(text_block(prompts::kPeopleBlock));
  if (switches.teams) system.push_back(text_block(prompts::kTeamsBlock));
  if (switches.channel_text) {
    system.push_back(text_block(prompts::kChannelBlock));
    system.push_back(text_block(*switches.channel_text));
  }
  if (switches.asks) system.push_back(text_block(prompts::kAskingBlock));
  bool collection_tools_offered = false;
  if (switches.collections) {
    bool agent_names_one = agent == nullptr;
    if (agent != nullptr) {
      for (const std::string_view t : kCollectionTools) agent_names_one |= names(agent->tool_names, t);
    }
    if (agent_names_one) {
      system.push_back(text_block(prompts::kCollectionsBlock));
      collection_tools_offered = true;
    }
  }
  if (switches.web_search || switches.web_fetch) system.push_back(text_block(prompts::kWebBlock));
  if (run_code) system.push_back(text_block(prompts::kCodeRunBlock));
  if (sandbox) system.push_back(text_block(prompts::kSandboxBlock));
  if (agent != nullptr) system.push_back(text_block(agent->instructions));
  object ephemeral;
  ephemeral["type"] = "ephemeral";
  system.back().as_object()["cache_control"] = ephemeral;

  // 7. Tools.
  array tool_list;
  if (agent == nullptr) {
    tool_list = sandbox ? tools.sandbox_tools : run_code ? tools.code_run_tools : tools.file_tools;
  } else {
    tool_list = tool_filter(tools.sandbox_tools, ToolSwitches{run_code, sandbox}, agent->tool_names, history);
  }
  const auto used = [&](std::string_view name) { return history_used_tool(history, name); };
  const auto add = [&](std::string_view name) {
    if (const value* d = find_definition(tools.optional_tools, name)) tool_list.push_back(*d);
  };
  if (switches.people || used("quote_message")) tool_list.push_back(quote_message_tool());
  for (const std::string_view t : kAskingTools) {
    if (switches.asks || used(t)) add(t);
  }
  for (const std::string_view t : kCollectionTools) {
    const bool offered = collection_tools_offered && (agent == nullptr || names(agent->tool_names, t));
    if (offered || used(t)) add(t);
  }
  for (const std::string_view t : kHelpTools) {
    if (switches.help || used(t)) add(t);
  }
  if (switches.web_search || used("web_search")) add("web_search");
  if (switches.web_fetch || used("web_fetch")) add("web_fetch");

  // 8. Assembly.
  body["cache_control"] = std::move(ephemeral);
  body["system"] = std::move(system);
  body["messages"] = array(history.begin(), history.end());
  if (!tool_list.empty()) body["tools"] = std::move(tool_list);
  request.body = std::move(body);
  return request;
}

}  // namespace rux
