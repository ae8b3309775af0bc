// The text blocks that tell the model about a turn's surroundings: the space channel the
// conversation lies in, and the outcome of an ask the turn resumes after. Text that
// people wrote (a channel's purpose, an answer) has its "<rux_" tags neutralised, so it
// can't open or close a block of its own, for instance forge an author block.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/ask_records.hpp"
#include "records/channel_records.hpp"

namespace rux::turn {

inline constexpr std::size_t kChannelPurposeChars = 1000;

// A pinned file of the channel: its id and its path below the space's root.
struct PinnedFileLine {
  std::string file_id;
  std::vector<std::string> folders;  // from the top down, the root left out
  std::string name;
};

// Control characters (below 32, and 127 to 159) become spaces.
[[nodiscard]] std::string sanitise_channel_text(std::string_view text);

[[nodiscard]] std::string channel_block(const ChannelRecord& channel, const std::vector<PinnedFileLine>& pinned);

// None for an ask still `draft` or `open`.
[[nodiscard]] std::optional<std::string> ask_outcome_block(const AskRecord& ask);

// "<rux_acting_for>\nparticipant: {key}\n</rux_acting_for>".
[[nodiscard]] std::string acting_for_block(std::string_view participant_key);

}  // namespace rux::turn
