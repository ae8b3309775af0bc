// UUIDs: 16 bytes, written as hyphenated lower-case hex. Version 4 for random ids (the
// request id), version 7 for ids that sort by creation time (domain records, events).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/random.hpp"
#include "base/time.hpp"

namespace rux {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  [[nodiscard]] std::string to_string() const;  // 8-4-4-4-12, lower case
  // Accepts the hyphenated form in either case; nothing else.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
  [[nodiscard]] int version() const { return bytes[6] >> 4; }
  [[nodiscard]] bool is_nil() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

[[nodiscard]] Uuid new_uuid_v4(Random& random);

// Makes version-7 UUIDs that strictly increase within one generator, even for ids made
// in the same millisecond: the 12 bits after the timestamp count up from a random
// start, and a full counter borrows the next millisecond.
class UuidV7Generator {
 public:
  UuidV7Generator(std::shared_ptr<const Clock> clock, std::shared_ptr<Random> random)
      : clock_(std::move(clock)), random_(std::move(random)) {}
  [[nodiscard]] Uuid next();
  // The same layout for a given instant, with no ordering promise (imported records).
  [[nodiscard]] static Uuid at(Timestamp t, Random& random);

 private:
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<Random> random_;
  std::mutex mu_;
  std::int64_t last_ms_ = -1;
  std::uint16_t counter_ = 0;
};

}  // namespace rux
