// Timestamp and Clock: UTC instants with nanoseconds, and the injectable source of "now".
//
// A Timestamp is seconds since the Unix epoch plus nanoseconds within the second, so it
// covers the years 0000 to 9999 that stored records may carry (a single 64-bit
// nanosecond count stops in 2262). Code never reads the system time directly: it asks
// the Clock it was given, so tests move time by hand.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>

namespace rux {

struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z; negative before it
  std::uint32_t nanos = 0;   // 0 .. 999'999'999

  static constexpr Timestamp from_unix_nanos(std::int64_t ns) {
    std::int64_t s = ns / 1'000'000'000;
    std::int64_t r = ns % 1'000'000'000;
    if (r < 0) {
      r += 1'000'000'000;
      --s;
    }
    return Timestamp{s, static_cast<std::uint32_t>(r)};
  }
  static constexpr Timestamp from_unix_millis(std::int64_t ms) { return from_unix_nanos(ms * 1'000'000); }

  // Nanoseconds since the epoch; valid for the years 1678 to 2261, the range of the
  // `_ns` columns of the database.
  [[nodiscard]] constexpr std::int64_t unix_nanos() const { return seconds * 1'000'000'000 + nanos; }
  [[nodiscard]] constexpr std::int64_t unix_millis() const { return seconds * 1000 + nanos / 1'000'000; }
  // The same instant cut (not rounded) to whole milliseconds.
  [[nodiscard]] constexpr Timestamp truncated_to_millis() const {
    return Timestamp{seconds, nanos - nanos % 1'000'000};
  }
  [[nodiscard]] constexpr Timestamp plus_nanos(std::int64_t ns) const {
    Timestamp d = from_unix_nanos(ns);
    std::int64_t s = seconds + d.seconds;
    std::uint32_t n = nanos + d.nanos;
    if (n >= 1'000'000'000) {
      n -= 1'000'000'000;
      ++s;
    }
    return Timestamp{s, n};
  }
  [[nodiscard]] constexpr Timestamp plus_seconds(std::int64_t s) const { return Timestamp{seconds + s, nanos}; }

  friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Timestamp now() const = 0;
};

// The real time of the machine.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] Timestamp now() const override;
  static std::shared_ptr<const Clock> shared();
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Timestamp start = Timestamp{1'700'000'000, 0}) : now_(start) {}
  [[nodiscard]] Timestamp now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void set(Timestamp t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  void advance_nanos(std::int64_t ns) {
    std::lock_guard lock(mu_);
    now_ = now_.plus_nanos(ns);
  }

 private:
  mutable std::mutex mu_;
  Timestamp now_;
};

}  // namespace rux
