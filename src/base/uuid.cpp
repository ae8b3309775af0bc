#include "base/uuid.hpp"

#include "base/ascii.hpp"

namespace rux {

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t b = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_digit_value(text[i]);
    const int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[b++] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  return u;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

Uuid new_uuid_v4(Random& random) {
  Uuid u;
  random.fill(u.bytes);
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

namespace {

// Lays out a version-7 UUID: 48 bits of milliseconds, the version, 12 bits of `counter`,
// the variant, then 62 random bits.
Uuid layout_v7(std::int64_t ms, std::uint16_t counter, Random& random) {
  Uuid u;
  random.fill(std::span(u.bytes).subspan(8));
  const auto t = static_cast<std::uint64_t>(ms);
  for (int i = 0; i < 6; ++i) u.bytes[i] = static_cast<std::uint8_t>(t >> (40 - 8 * i));
  u.bytes[6] = static_cast<std::uint8_t>(0x70 | ((counter >> 8) & 0x0F));
  u.bytes[7] = static_cast<std::uint8_t>(counter & 0xFF);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

}  // namespace

Uuid UuidV7Generator::next() {
  const std::int64_t now_ms = clock_->now().unix_millis();
  std::lock_guard lock(mu_);
  if (now_ms > last_ms_) {
    // A new millisecond: the counter restarts low, leaving room to count up.
    std::uint8_t r[2];
    random_->fill(r);
    last_ms_ = now_ms;
    counter_ = static_cast<std::uint16_t>(((r[0] << 8) | r[1]) & 0x1FF);
  } else if (counter_ < 0xFFF) {
    ++counter_;  // same millisecond, or the clock went back: count on
  } else {
    ++last_ms_;  // counter full: borrow the next millisecond
    counter_ = 0;
  }
  return layout_v7(last_ms_, counter_, *random_);
}

Uuid UuidV7Generator::at(Timestamp t, Random& random) {
  std::uint8_t r[2];
  random.fill(r);
  return layout_v7(t.unix_millis(), static_cast<std::uint16_t>(((r[0] << 8) | r[1]) & 0xFFF), random);
}

}  // namespace rux
