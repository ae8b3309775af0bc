// Helpers for the event tests: bytes written as spaced hex, and envelopes of random
// content over every member, filled through the message tables so that no member is
// left out by hand. Test code only.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/descriptor.hpp"
#include "proto/event_envelope.hpp"

namespace rux::events::testing {

// "A2 03 00" -> {0xA2, 0x03, 0x00}; spaces are optional.
inline std::vector<std::uint8_t> bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string hex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

inline EventEnvelope only(Payload payload) {
  EventEnvelope e;
  e.payload = std::move(payload);
  return e;
}

// Random values that exercise the wire: empty and multi-byte UTF-8 strings, zero,
// negative and extreme integers, absent and empty messages, empty list elements.
class RandomFiller {
 public:
  explicit RandomFiller(std::uint64_t seed) : rng_(seed) {}

  std::string text() {
    static constexpr std::string_view kPieces[] = {"", "a", "id-1", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                                   "x y", "\"q\"", "\\", "\n"};
    std::string out;
    const int n = pick(4);
    for (int i = 0; i < n; ++i) out += kPieces[pick(std::size(kPieces))];
    return out;
  }

  std::uint64_t bits() {
    switch (pick(6)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return ~std::uint64_t{0};  // -1, or the largest unsigned value
      case 3: return std::uint64_t{1} << pick(64);
      case 4: return 0xFFFF'FFFFu;
      default: return rng_();
    }
  }

  void fill(const MessageDescriptor& type, void* message, int depth = 0) {
    for (const auto& f : type.fields) {
      void* p = f.member(message);
      switch (f.type) {
        case FieldType::kString:
          if (f.repeated) {
            auto& list = *static_cast<std::vector<std::string>*>(p);
            for (int i = pick(4); i > 0; --i) list.push_back(text());
          } else {
            *static_cast<std::string*>(p) = text();
          }
          break;
        case FieldType::kBool: *static_cast<bool*>(p) = pick(2) == 1; break;
        case FieldType::kInt32: *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(bits()); break;
        case FieldType::kUint32: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(bits()); break;
        case FieldType::kInt64: *static_cast<std::int64_t*>(p) = static_cast<std::int64_t>(bits()); break;
        case FieldType::kUint64: *static_cast<std::uint64_t*>(p) = bits(); break;
        case FieldType::kMessage: {
          const MessageDescriptor& sub = message_descriptor(f.message_type);
          if (f.repeated) {
            for (int i = pick(3); i > 0; --i) fill(sub, sub.held.vector_append(p), depth + 1);
          } else if (pick(3) > 0) {
            void* value = sub.held.optional_emplace(p);
            if (pick(3) > 0) fill(sub, value, depth + 1);
          }
          break;
        }
        case FieldType::kOneof: break;  // the envelope's payload: set by envelope()
      }
    }
  }

  // An envelope of random content around the given member; request_id stays empty so
  // that declaration order and number order write the same bytes.
  EventEnvelope envelope(PayloadMember member) {
    EventEnvelope e;
    fill(message_descriptor(kEnvelopeMessageType), &e);
    e.request_id.clear();
    e.payload = Payload::default_of(member);
    fill(message_descriptor(e.payload.message_type()), e.payload.message());
    return e;
  }

  int pick(std::size_t n) { return static_cast<int>(rng_() % n); }
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

}  // namespace rux::events::testing
