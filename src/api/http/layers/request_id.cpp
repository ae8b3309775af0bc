#include <array>
#include <cstdint>
#include <cstring>

#include "api/http/layers/frame_layers.hpp"
#include "base/random.hpp"
#include "base/uuid.hpp"

namespace rux::http {
namespace {

// A per-thread generator for request ids (xoshiro256**), seeded once per thread from
// the system source. Request ids must not repeat and should not be guessable from one
// another, but they are no secret: asking the kernel for 16 bytes per request cost a
// system call on every request.
class ThreadRandom final : public Random {
 public:
  explicit ThreadRandom(Random& seed_source) {
    std::array<std::uint8_t, sizeof state_> seed{};
    do {
      seed_source.fill(seed);
      std::memcpy(state_.data(), seed.data(), seed.size());
    } while ((state_[0] | state_[1] | state_[2] | state_[3]) == 0);
  }

  void fill(std::span<std::uint8_t> out) override {
    std::size_t i = 0;
    while (i < out.size()) {
      const std::uint64_t v = next();
      for (int b = 0; b < 8 && i < out.size(); ++b) out[i++] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t next() {
    auto& s = state_;
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }

  std::array<std::uint64_t, 4> state_{};
};

class RequestIdLayer final : public Layer {
 public:
  RequestIdLayer(std::shared_ptr<const Service> next, std::shared_ptr<Random> random)
      : Layer(std::move(next)),
        random_(std::move(random)),
        system_(dynamic_cast<SystemRandom*>(random_.get()) != nullptr) {}

  Answer call(Request& request) const override {
    std::string id;
    if (auto given = request.headers.find("x-request-id")) {
      id = std::string(*given);
    } else {
      id = new_uuid_v4(source()).to_string();
      request.headers.set("x-request-id", id);
    }
    return next().call(request).map([id = std::move(id)](Response r) {
      if (!r.headers.contains("x-request-id")) r.headers.set("x-request-id", id);
      return r;
    });
  }

 private:
  // The system source is drawn on once per thread; an injected one (tests) is used as
  // it is, so its ids repeat.
  Random& source() const {
    if (!system_) return *random_;
    thread_local ThreadRandom generator(*random_);
    return generator;
  }

  std::shared_ptr<Random> random_;
  bool system_;
};

}  // namespace

std::shared_ptr<const Service> request_id_layer(std::shared_ptr<const Service> next, std::shared_ptr<Random> random) {
  return std::make_shared<RequestIdLayer>(std::move(next), std::move(random));
}

}  // namespace rux::http
