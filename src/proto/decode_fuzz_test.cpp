// Random and damaged bytes: decoding never crashes or reads outside its input, and
// whatever decodes encodes to bytes that decode to the same envelope. Random envelopes
// around every member round-trip exactly.
//
// The inputs come from a fixed seed, so a failure repeats; run under a sanitizer to
// make "never reads outside" a checked claim.
#include <gtest/gtest.h>

#include "proto/event_envelope.hpp"
#include "proto/testing/event_bytes.hpp"

namespace rux::events {
namespace {

using testing::hex;
using testing::RandomFiller;

std::vector<std::vector<std::uint8_t>> valid_encodings(RandomFiller& filler) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < kPayloadMemberCount; ++i) out.push_back(filler.envelope(static_cast<PayloadMember>(i)).encode_to_vec());
  return out;
}

TEST(DecodeFuzzTest, RandomEnvelopesRoundTrip) {
  RandomFiller filler(7);
  for (int round = 0; round < 8; ++round) {
    for (std::size_t i = 0; i < kPayloadMemberCount; ++i) {
      const EventEnvelope e = filler.envelope(static_cast<PayloadMember>(i));
      const auto encoded = e.encode_to_vec();
      ASSERT_EQ(encoded.size(), e.encoded_len());
      auto decoded = EventEnvelope::decode(encoded);
      ASSERT_TRUE(decoded.has_value()) << e.payload.event_type_name() << ": " << decoded.error().text();
      ASSERT_EQ(*decoded, e) << e.payload.event_type_name() << ": " << hex(encoded);
    }
  }
}

TEST(DecodeFuzzTest, DamagedAndRandomBytesNeverCrash) {
  RandomFiller filler(11);
  auto& rng = filler.rng();
  const auto seeds = valid_encodings(filler);
  // Bytes that steer random input toward keys the decoder knows and lengths that lie.
  static constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x0A, 0x12, 0x28, 0x6B, 0x6C, 0x7F, 0x80,
                                                  0xA2, 0x03, 0xC2, 0x1A, 0xFF, 0x0F, 0x0E, 0x01, 0x22, 0x2A};
  int decoded_ok = 0;
  constexpr int kInputs = 100'000;
  std::vector<std::uint8_t> input;
  for (int n = 0; n < kInputs; ++n) {
    const auto& seed = seeds[rng() % seeds.size()];
    input = seed;
    switch (n % 5) {
      case 0:  // cut short
        input.resize(input.empty() ? 0 : rng() % input.size());
        break;
      case 1:  // a few bytes changed
        for (int k = 1 + rng() % 3; k > 0 && !input.empty(); --k) input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
        break;
      case 2:  // bytes put in
        for (int k = 1 + rng() % 4; k > 0; --k)
          input.insert(input.begin() + (input.empty() ? 0 : rng() % (input.size() + 1)),
                       kInteresting[rng() % std::size(kInteresting)]);
        break;
      case 3: {  // the head of one and the tail of another
        const auto& other = seeds[rng() % seeds.size()];
        input.resize(input.empty() ? 0 : rng() % input.size());
        input.insert(input.end(), other.begin() + (other.empty() ? 0 : rng() % other.size()), other.end());
        break;
      }
      default: {  // noise
        input.resize(rng() % 48);
        for (auto& b : input) b = rng() % 2 ? kInteresting[rng() % std::size(kInteresting)] : static_cast<std::uint8_t>(rng());
        break;
      }
    }
    // A copy of exactly the input's size, so that a read past the end is a read past
    // the allocation.
    const std::vector<std::uint8_t> exact(input.begin(), input.end());
    auto decoded = EventEnvelope::decode(exact);
    if (!decoded) continue;
    ++decoded_ok;
    const auto again = decoded->encode_to_vec();
    auto redecoded = EventEnvelope::decode(again);
    ASSERT_TRUE(redecoded.has_value()) << hex(exact);
    ASSERT_EQ(*redecoded, *decoded) << hex(exact);
  }
  // Both outcomes are exercised.
  EXPECT_GT(decoded_ok, kInputs / 20);
  EXPECT_LT(decoded_ok, kInputs * 19 / 20);
}

}  // namespace
}  // namespace rux::events
