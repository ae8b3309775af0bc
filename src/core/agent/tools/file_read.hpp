// read_file_for_agent: the text of one file for the model, a window of characters at a
// time. The file is loaded through the agent's one loader (so the model reads only what
// the person it acts for may read), refused until a version passed the malware scan,
// and read by its kind: a text file from the first bytes of its served version, a PDF or
// Office document from the text extracted for search. The answer is a JSON object with
// its keys in byte order, and the file's one reference.
//
// A text file is never read whole: at most four bytes per character up to the window's
// end, and never more than 4 MiB. Bytes that are not UTF-8 read as U+FFFD.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/file_tool_inputs.hpp"

namespace rux::tools {

inline constexpr std::uint64_t kDefaultReadChars = 20'000;
inline constexpr std::uint64_t kMaxReadChars = 50'000;
inline constexpr std::uint64_t kMaxReadBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kBytesPerChar = 4;
// Extraction keeps at most this many characters of a document.
inline constexpr std::size_t kExtractedTextLimit = 200'000;

// The window asked for, in characters.
struct ReadWindow {
  std::uint64_t offset = 0;
  std::uint64_t max_chars = kDefaultReadChars;
};
[[nodiscard]] ReadWindow read_window(const ReadFileInput& input);

// How many bytes of a text file to read for a window: (offset + max_chars) × 4, at most
// 4 MiB; saturating, so no offset can wrap it round to a small number.
[[nodiscard]] std::uint64_t read_byte_budget(const ReadWindow& window);

// Blocking: the loader's reads, one version read, and the text (the stored extraction,
// or a prefix of the version's bytes). `space_id` is the acting space.
[[nodiscard]] ToolOutcome read_file_for_agent(const ToolContext& context, std::string_view space_id,
                                              const ReadFileInput& input);

}  // namespace rux::tools
