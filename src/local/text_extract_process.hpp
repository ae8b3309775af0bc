// Text extraction in a child process. Uploaded bytes are parsed by libraries that a
// malformed document can crash or keep busy, so the desktop never parses them in its
// own process: it runs `rux extract-text <content type>` with the bytes on standard
// input, under limits on address space and CPU time, and reads the text from standard
// output. A child that crashes, is killed by a limit or outlives the time limit ends
// that one extraction with no text.
//
// The child's answer: exit status 0 with the text, or kExtractNoText when the bytes
// hold no text (unsupported, unreadable, too large or empty).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/search/text_extraction.hpp"

namespace rux::local {

inline constexpr std::string_view kExtractTextCommand = "extract-text";
inline constexpr int kExtractNoText = 3;

struct ExtractLimits {
  std::uint64_t address_space_bytes = std::uint64_t{1} << 30;  // 1 GiB
  std::uint64_t cpu_seconds = 60;
  std::chrono::milliseconds wall_time = std::chrono::seconds(90);
};

// The child's side: applies the limits, reads standard input whole, writes the text.
// Answers the exit status.
[[nodiscard]] int run_extract_text_child(std::string_view content_type, const ExtractLimits& limits = {});

class ChildProcessTextExtractor final : public fulltext::TextExtractor {
 public:
  // `command` is the program and its leading arguments; the content type is appended.
  explicit ChildProcessTextExtractor(std::vector<std::string> command, ExtractLimits limits = {})
      : command_(std::move(command)), limits_(limits) {}

  // This executable's own `extract-text` command.
  [[nodiscard]] static std::shared_ptr<const ChildProcessTextExtractor> of_this_program();

  [[nodiscard]] std::expected<std::optional<std::string>, std::string> extract(std::string_view content_type,
                                                                              std::string_view bytes) const override;

 private:
  std::vector<std::string> command_;
  ExtractLimits limits_;
};

}  // namespace rux::local
