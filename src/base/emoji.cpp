#include "base/emoji.hpp"

#include <string_view>
#include <unordered_map>

namespace rux {

std::optional<EmojiEntry> find_emoji(std::string_view text) {
  // Built once and only read afterwards.
  static const std::unordered_map<std::string_view, std::uint16_t> index = [] {
    std::unordered_map<std::string_view, std::uint16_t> out;
    out.reserve(emoji_data::kForms.size());
    for (const EmojiForm& f : emoji_data::kForms) out.emplace(f.form, f.emoji);
    return out;
  }();
  const auto found = index.find(text);
  if (found == index.end()) return std::nullopt;
  return emoji_data::kEmojis[found->second];
}

}  // namespace rux
