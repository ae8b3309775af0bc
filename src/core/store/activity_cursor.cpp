#include "core/store/activity_cursor.hpp"

#include <charconv>

namespace rux::store {

std::string format_activity_cursor(Timestamp at, std::string_view id) {
  std::string out = std::to_string(floor_millis(at));
  out += ':';
  out += id;
  return out;
}

std::optional<ActivityCursor> parse_activity_cursor(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view number = text.substr(0, colon);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return std::nullopt;
  for (const char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with its sign so that the most negative value fits.
  std::string signed_text = negative ? "-" : "";
  signed_text += number;
  std::int64_t millis = 0;
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), millis);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  // Every signed 64-bit count of milliseconds is an instant a Timestamp holds.
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return ActivityCursor{Timestamp{seconds, static_cast<std::uint32_t>(rest * 1'000'000)},
                        std::string(text.substr(colon + 1))};
}

}  // namespace rux::store
