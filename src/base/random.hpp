// Randomness: the one injectable source of random bytes, and what is made from it
// (alphanumeric texts, tokens). Production uses the operating system's generator;
// tests inject a seeded one so ids and tokens repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace rux {

class Random {
 public:
  virtual ~Random() = default;
  // Fills `out` with random bytes. The system source aborts the program when the
  // operating system cannot give randomness: nothing secure can go on without it.
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's generator (getrandom).
class SystemRandom final : public Random {
 public:
  void fill(std::span<std::uint8_t> out) override;
  static std::shared_ptr<Random> shared();
};

// A deterministic generator for tests (splitmix64). Never for secrets.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::uint64_t state_;
};

// `length` characters from 0-9, A-Z, a-z. Bytes are drawn in batches of 64; a byte above
// 247 is discarded so that every character is equally likely, and a kept byte picks the
// character at (byte mod 62).
[[nodiscard]] std::string random_alphanumeric(Random& random, std::size_t length);

// `bytes` random bytes written as base64url without padding.
[[nodiscard]] std::string random_token(Random& random, std::size_t bytes);

}  // namespace rux
