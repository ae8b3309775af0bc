// A message's reactions grouped by emoji, as the detail and the live stream show them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "records/chat_message.hpp"
#include "records/people_records.hpp"

namespace rux {

// The reactions of `message_id` among the conversation's rows: one entry per emoji in
// the order of its first reaction, each with its participant keys in reaction order
// (rows with equal times keep their given order).
[[nodiscard]] std::vector<ReactionSummary> summarise_reactions(std::span<const ReactionRow> rows,
                                                               std::string_view message_id);

}  // namespace rux
