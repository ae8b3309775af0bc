#include "core/domain/conversations/reactions_summary.hpp"

#include <algorithm>

namespace rux {

std::vector<ReactionSummary> summarise_reactions(std::span<const ReactionRow> rows, std::string_view message_id) {
  std::vector<const ReactionRow*> mine;
  for (const ReactionRow& row : rows)
    if (row.message_id == message_id) mine.push_back(&row);
  std::stable_sort(mine.begin(), mine.end(),
                   [](const ReactionRow* a, const ReactionRow* b) { return a->reacted_at < b->reacted_at; });
  std::vector<ReactionSummary> out;
  for (const ReactionRow* row : mine) {
    auto entry = std::find_if(out.begin(), out.end(), [&](const ReactionSummary& s) { return s.emoji == row->emoji; });
    if (entry == out.end()) {
      out.push_back(ReactionSummary{row->emoji, {row->participant_key}});
    } else {
      entry->participants.push_back(row->participant_key);
    }
  }
  return out;
}

}  // namespace rux
