// Helpers over model messages in the Messages API form (objects with `role` and
// `content`, the content a text or a list of blocks): the plain transcript a summariser
// is given (one entry per message, every block as readable text, long texts cut in the
// middle), which messages are a person's own words, the content as blocks, which tool
// definitions a turn may see, and the cut of a history at its latest compaction.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace rux {

// Texts longer than this (bytes) are cut by `truncate_middle` in a transcript.
inline constexpr std::size_t kTranscriptTextLimit = 20000;

// The text unchanged when it fits in `limit` bytes; otherwise its first two thirds and
// last third of the limit (never splitting a character) around
// "\n[… <bytes left out> characters left out …]\n".
[[nodiscard]] std::string truncate_middle(std::string_view text, std::size_t limit);

// One block as transcript text, or nothing for a block that shows nothing.
[[nodiscard]] std::optional<std::string> block_transcript_text(const boost::json::value& block);

struct TranscriptLine {
  std::string text;  // "<role>\n...\n</role>"
  bool is_person_text = false;

  friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};
[[nodiscard]] std::optional<TranscriptLine> compaction_line(const boost::json::value& message);

// A user message made only of prompt-context blocks (<rux_acting_for>, <rux_names>,
// <rux_ask_outcome>).
[[nodiscard]] bool is_context_message(const boost::json::value& message);

// A text as one text block, a list as its blocks, anything else as none.
[[nodiscard]] boost::json::array content_blocks(const boost::json::value& content);

// The `name` of a block, when it is a text.
[[nodiscard]] std::optional<std::string_view> block_name(const boost::json::value& block);

// Whether a "tool_use" block with this name appears in any message's content list.
[[nodiscard]] bool history_used_tool(std::span<const boost::json::value> messages, std::string_view name);

struct ToolSwitches {
  bool run_code = false;
  bool sandbox = false;
};

// The definitions a turn may use, in their order: sandbox tools with the sandbox switch,
// `run_code` with the code-run switch, `check_file` when the turn names it, `run_code` or
// `bash`, any other tool when the turn names it; and every tool these rules leave out
// that the conversation called before.
[[nodiscard]] boost::json::array tool_filter(const boost::json::array& definitions, ToolSwitches switches,
                                             std::span<const std::string> turn_tool_names,
                                             std::span<const boost::json::value> messages);

// Every wanted name is in `available`, ignoring ASCII case. No wanted names pass.
[[nodiscard]] bool all_names_found(std::span<const std::string> wanted, std::span<const std::string> available);

// The history from its latest compaction block: one assistant message holding that block
// and the blocks after it, then copies of the later messages. Without one, a copy.
[[nodiscard]] std::vector<boost::json::value> messages_since_compaction(std::span<const boost::json::value> messages);

}  // namespace rux
