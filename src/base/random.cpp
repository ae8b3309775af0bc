#include "base/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/crypto.hpp"

namespace rux {

void SystemRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fputs("rux: the system's random source failed\n", stderr);
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

std::shared_ptr<Random> SystemRandom::shared() {
  static const auto random = std::make_shared<SystemRandom>();
  return random;
}

void SeededRandom::fill(std::span<std::uint8_t> out) {
  for (auto& byte : out) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    byte = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
}

std::string random_alphanumeric(Random& random, std::size_t length) {
  static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static_assert(kChars.size() == 62);
  std::string out;
  out.reserve(length);
  std::array<std::uint8_t, 64> batch;
  while (out.size() < length) {
    random.fill(batch);
    for (const std::uint8_t b : batch) {
      if (b > 247) continue;  // 248 = 4 * 62: keeps every character equally likely
      out += kChars[b % 62];
      if (out.size() == length) break;
    }
  }
  return out;
}

std::string random_token(Random& random, std::size_t bytes) {
  std::string raw(bytes, '\0');
  random.fill(std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
  return base64url_encode(raw);
}

}  // namespace rux
