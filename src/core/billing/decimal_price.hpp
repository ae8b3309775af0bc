// Decimal prices: how the pricing table writes every price, and the exact integer each
// stands for.
//
// A price is text: one or more ASCII digits, optionally a point and up to six more
// digits ("0.02", "2.33", "5."). Its value counts millionths in a signed 128-bit
// integer, so a price in credits reads straight as micro-credits and a price in US
// dollars as micro-dollars, with no floating point anywhere. Nothing else is a price:
// no sign, exponent, spaces, grouping, non-ASCII digits or JSON number.
//
// Prices stay text in the loaded table; each user parses the few it needs when it
// needs them (a linear scan, no state), and the table's validation parses every one
// once at load, so a loaded table's prices always parse.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace rux::billing {

using Millionths = __int128;

// The value in millionths, or the failure text: "<text> is not a decimal with at most
// 6 places" (the text as given) or "number too large to fit in target type".
[[nodiscard]] std::expected<Millionths, std::string> parse_decimal_price(std::string_view text);

// The shortest price text of a value of zero or more: the integer part, then a point
// and the fraction without trailing zeros when it has one ("0.1375", "16"). What
// parse_decimal_price reads back to the same value. A negative value is written with
// a leading '-' (never a price, but shown in sums).
[[nodiscard]] std::string format_decimal_price(Millionths value);

}  // namespace rux::billing
