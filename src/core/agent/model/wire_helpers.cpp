#include "core/agent/model/wire_helpers.hpp"

#include "base/ascii.hpp"
#include "base/json_writer.hpp"
#include "base/unicode_text.hpp"

namespace rux {
namespace {

const boost::json::value* member(const boost::json::value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.as_object().if_contains(key);
}

std::optional<std::string_view> text_member(const boost::json::value& v, std::string_view key) {
  const auto* found = member(v, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return std::string_view(found->as_string());
}

bool is_compaction_block(const boost::json::value& block) {
  return text_member(block, "type") == "compaction" && text_member(block, "content").has_value();
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The texts of a list of blocks, joined by line feeds; nothing when none gives text.
std::optional<std::string> joined_block_texts(const boost::json::array& blocks) {
  std::optional<std::string> out;
  for (const boost::json::value& block : blocks) {
    if (auto text = block_transcript_text(block)) {
      if (out) {
        *out += '\n';
        *out += *text;
      } else {
        out = std::move(text);
      }
    }
  }
  return out;
}

constexpr std::string_view kSandboxToolNames[] = {"bash",      "str_replace_based_edit_tool", "load_into_sandbox",
                                                  "start_app", "stop_app",                    "read_app"};

}  // namespace

std::string truncate_middle(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t head = 2 * limit / 3;
  while (head > 0 && is_utf8_continuation(text[head])) --head;
  std::size_t tail = text.size() - limit / 3;
  while (tail < text.size() && is_utf8_continuation(text[tail])) ++tail;
  std::string out(text.substr(0, head));
  out += "\n[\u2026 ";
  out += std::to_string(tail - head);
  out += " characters left out \u2026]\n";
  out += text.substr(tail);
  return out;
}

std::optional<std::string> block_transcript_text(const boost::json::value& block) {
  const std::string_view type = text_member(block, "type").value_or("");
  if (type == "text") {
    const auto text = text_member(block, "text");
    if (!text) return std::nullopt;
    return truncate_middle(*text, kTranscriptTextLimit);
  }
  if (type == "image" || type == "document") {
    std::optional<std::string_view> name = text_member(block, "title");
    if (!name) {
      if (const auto* source = member(block, "source")) name = text_member(*source, "filename");
    }
    if (!name) return "[An attachment (" + std::string(type) + ") isn't available to this model.]";
    return "[The " + std::string(type) + " " + debug_quoted(*name) + " isn't available to this model.]";
  }
  if (type == "tool_use") {
    const auto* input = member(block, "input");
    const std::string json = input != nullptr ? to_json_text(*input, KeyOrder::Insertion) : std::string("null");
    return "[Tool call " + std::string(text_member(block, "name").value_or("")) + " " +
           std::string(text_member(block, "id").value_or("")) + ": " + truncate_middle(json, kTranscriptTextLimit) + "]";
  }
  if (type == "tool_result") {
    const auto* is_error = member(block, "is_error");
    const bool failed = is_error != nullptr && is_error->is_bool() && is_error->as_bool();
    std::string content;
    if (const auto* c = member(block, "content")) {
      if (c->is_array()) {
        std::string joined;
        bool first = true;
        for (const boost::json::value& inner : c->as_array()) {
          if (auto text = block_transcript_text(inner)) {
            if (!first) joined += '\n';
            joined += *text;
            first = false;
          }
        }
        content = std::move(joined);
      } else if (c->is_string()) {
        content = std::string(c->as_string());
      }
    }
    return "[Tool " + std::string(failed ? "failed" : "result") + " " +
           std::string(text_member(block, "tool_use_id").value_or("")) + ": " +
           truncate_middle(content, kTranscriptTextLimit) + "]";
  }
  if (type == "compaction") {
    const auto content = text_member(block, "content");
    if (!content) return std::nullopt;
    return "[Summary of the conversation before this point]\n" + std::string(*content);
  }
  return std::nullopt;
}

std::optional<TranscriptLine> compaction_line(const boost::json::value& message) {
  const std::string_view role = text_member(message, "role") == "assistant" ? "assistant" : "user";
  const auto* content = member(message, "content");
  if (content == nullptr) return std::nullopt;
  std::optional<std::string> text;
  bool has_text = false;
  if (content->is_string()) {
    text = truncate_middle(content->as_string(), kTranscriptTextLimit);
    has_text = true;
  } else if (content->is_array()) {
    text = joined_block_texts(content->as_array());
    for (const boost::json::value& block : content->as_array()) has_text |= text_member(block, "type") == "text";
  }
  if (!text) return std::nullopt;
  TranscriptLine line;
  line.text = "<" + std::string(role) + ">\n" + *text + "\n</" + std::string(role) + ">";
  line.is_person_text = text_member(message, "role") == "user" && has_text && !is_context_message(message);
  return line;
}

bool is_context_message(const boost::json::value& message) {
  if (text_member(message, "role") != "user") return false;
  const auto* content = member(message, "content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return false;
  for (const boost::json::value& block : content->as_array()) {
    const auto text = text_member(block, "text");
    if (!text || !(text->starts_with("<rux_acting_for>") || text->starts_with("<rux_names>") ||
                   text->starts_with("<rux_ask_outcome>"))) {
      return false;
    }
  }
  return true;
}

boost::json::array content_blocks(const boost::json::value& content) {
  if (content.is_array()) return content.as_array();
  if (content.is_string()) {
    boost::json::object block;
    block["type"] = "text";
    block["text"] = content.as_string();
    return boost::json::array{std::move(block)};
  }
  return {};
}

std::optional<std::string_view> block_name(const boost::json::value& block) { return text_member(block, "name"); }

bool history_used_tool(std::span<const boost::json::value> messages, std::string_view name) {
  for (const boost::json::value& message : messages) {
    const auto* content = member(message, "content");
    if (content == nullptr || !content->is_array()) continue;
    for (const boost::json::value& block : content->as_array()) {
      if (text_member(block, "type") == "tool_use" && block_name(block) == name) return true;
    }
  }
  return false;
}

boost::json::array tool_filter(const boost::json::array& definitions, ToolSwitches switches,
                               std::span<const std::string> turn_tool_names,
                               std::span<const boost::json::value> messages) {
  const auto named = [&](std::string_view name) {
    for (const std::string& n : turn_tool_names) {
      if (n == name) return true;
    }
    return false;
  };
  boost::json::array out;
  for (const boost::json::value& definition : definitions) {
    const std::string_view name = block_name(definition).value_or("");
    bool keep = false;
    if (std::find(std::begin(kSandboxToolNames), std::end(kSandboxToolNames), name) != std::end(kSandboxToolNames)) {
      keep = switches.sandbox;
    } else if (name == "run_code") {
      keep = switches.run_code;
    } else if (name == "check_file") {
      keep = named("check_file") || named("run_code") || named("bash");
    } else {
      keep = named(name);
    }
    if (keep || history_used_tool(messages, name)) out.push_back(definition);
  }
  return out;
}

bool all_names_found(std::span<const std::string> wanted, std::span<const std::string> available) {
  for (const std::string& w : wanted) {
    bool found = false;
    for (const std::string& a : available) found |= ascii_iequals(w, a);
    if (!found) return false;
  }
  return true;
}

std::vector<boost::json::value> messages_since_compaction(std::span<const boost::json::value> messages) {
  for (std::size_t m = messages.size(); m-- > 0;) {
    const auto* content = member(messages[m], "content");
    if (content == nullptr || !content->is_array()) continue;
    const boost::json::array& blocks = content->as_array();
    for (std::size_t b = blocks.size(); b-- > 0;) {
      if (!is_compaction_block(blocks[b])) continue;
      boost::json::array kept(blocks.begin() + static_cast<std::ptrdiff_t>(b), blocks.end());
      boost::json::object first;
      first["role"] = "assistant";
      first["content"] = std::move(kept);
      std::vector<boost::json::value> out;
      out.emplace_back(std::move(first));
      out.insert(out.end(), messages.begin() + static_cast<std::ptrdiff_t>(m) + 1, messages.end());
      return out;
    }
  }
  return {messages.begin(), messages.end()};
}

}  // namespace rux
