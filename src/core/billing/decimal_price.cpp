#include "core/billing/decimal_price.hpp"

#include <limits>

namespace rux::billing {

namespace {

constexpr Millionths kMax = std::numeric_limits<Millionths>::max();
constexpr int kPlaces = 6;

bool all_digits(std::string_view s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string format_error(std::string_view text) {
  std::string message(text);
  message += " is not a decimal with at most ";
  message += std::to_string(kPlaces);
  message += " places";
  return message;
}

std::string too_large() { return "number too large to fit in target type"; }

}  // namespace

std::expected<Millionths, std::string> parse_decimal_price(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || !all_digits(whole) || !all_digits(fraction) || fraction.size() > kPlaces)
    return std::unexpected(format_error(text));

  Millionths frac = 0;
  for (std::size_t i = 0; i < kPlaces; ++i) frac = frac * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);

  Millionths integer = 0;
  for (const char c : whole) {
    const int digit = c - '0';
    if (integer > (kMax - digit) / 10) return std::unexpected(too_large());
    integer = integer * 10 + digit;
  }
  if (integer > (kMax - frac) / 1'000'000) return std::unexpected(too_large());
  return integer * 1'000'000 + frac;
}

std::string format_decimal_price(Millionths value) {
  std::string out;
  // Work on the magnitude as unsigned so that the most negative value has one too.
  unsigned __int128 magnitude =
      value < 0 ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
  if (value < 0) out += '-';
  const unsigned __int128 integer = magnitude / 1'000'000;
  auto frac = static_cast<unsigned>(magnitude % 1'000'000);
  std::string digits;
  unsigned __int128 rest = integer;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    rest /= 10;
  } while (rest != 0);
  out += digits;
  if (frac != 0) {
    std::string f(kPlaces, '0');
    for (int i = kPlaces - 1; i >= 0; --i) {
      f[static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    while (f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  return out;
}

}  // namespace rux::billing
