// Deriving the people of conversations stored before people were recorded: every
// conversation of every organisation is walked once (organisations by slug, their
// conversations by id, pages of 100), its creator claimed, its visibility made canonical,
// its messages indexed by author and mention, and its participants, member entries and
// index entries written. The position is saved after each page under one cursor, so a
// start that stops part-way resumes after the last saved page.
//
// After the first full pass nothing more runs until conversations with people are
// released; then one catch-up pass runs, after which the walk is done for good. The
// walk runs in rounds of at most 60 seconds; a start runs rounds until a pass ends or
// there is nothing to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace rux {
struct AppState;
}

namespace rux::conversations {

inline constexpr std::string_view kBackfillCursor = "conversations.backfill_participants.state";
inline constexpr std::uint32_t kBackfillPageSize = 100;

struct BackfillState {
  std::optional<std::string> slug_after;
  std::optional<std::vector<std::string>> organisation;  // [id, slug] of the one being walked
  std::optional<std::string> conversation_after;
  std::uint32_t completed_passes = 0;
  bool catching_up = false;
  bool caught_up = false;
  friend bool operator==(const BackfillState&, const BackfillState&) = default;
};
constexpr auto describe(codec::Tag<BackfillState>) {
  using R = BackfillState;
  using codec::field;
  return codec::record("BackfillState", field("slug_after", &R::slug_after).defaulted(),
                       field("organisation", &R::organisation).defaulted(),
                       field("conversation_after", &R::conversation_after).defaulted(),
                       field("completed_passes", &R::completed_passes).defaulted(),
                       field("catching_up", &R::catching_up).defaulted(),
                       field("caught_up", &R::caught_up).defaulted());
}

// Blocking. The saved position; all defaults when none was saved. An unreadable text is
// a store failure.
[[nodiscard]] Result<BackfillState> load_backfill_state(const AppState& state);
[[nodiscard]] Result<void> save_backfill_state(const AppState& state, const BackfillState& backfill);

struct BackfillRound {
  std::uint64_t processed = 0;
  bool pass_finished = false;
  bool nothing_to_do = false;
};

// Blocking. One round: at most 60 seconds of the state's monotonic clock.
[[nodiscard]] Result<BackfillRound> backfill_round(const AppState& state);

// Blocking. Rounds until one finishes a pass or finds nothing to do; answers the number
// of conversations processed. A store failure ends it with what was saved kept.
[[nodiscard]] Result<std::uint64_t> backfill_participants(const AppState& state);

}  // namespace rux::conversations
