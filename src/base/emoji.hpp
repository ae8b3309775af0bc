// The compiled-in emoji table: every emoji of the Unicode emoji list in its
// fully-qualified form, and every form the list accepts for it (minimally-qualified and
// unqualified spellings, and a default-emoji character followed by U+FE0F). Skin-tone
// forms and joined sequences are emojis of their own.
//
// Lookup is by the exact bytes: no trimming, case folding or normalisation beyond the
// table, so two emojis in a row, trailing text or a shortcode name find nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rux {

struct EmojiEntry {
  std::string_view fully_qualified;
  std::string_view name;
  std::string_view version;  // the emoji version that added it, "15.0"
};

struct EmojiForm {
  std::string_view form;
  std::uint16_t emoji;  // index into the emojis
};

namespace emoji_data {
// Generated (scripts/generate-emoji-table); forms sorted by their bytes.
extern const std::array<EmojiEntry, 3655> kEmojis;
extern const std::array<EmojiForm, 4859> kForms;
}  // namespace emoji_data

// The emoji of which `text` is an accepted form; none otherwise.
[[nodiscard]] std::optional<EmojiEntry> find_emoji(std::string_view text);

}  // namespace rux
