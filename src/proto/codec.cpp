#include "proto/codec.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "proto/event_payload.hpp"

namespace rux::events::wire {
namespace {

constexpr std::uint8_t kWireVarint = 0;
constexpr std::uint8_t kWireFixed64 = 1;
constexpr std::uint8_t kWireLengthDelimited = 2;
constexpr std::uint8_t kWireStartGroup = 3;
constexpr std::uint8_t kWireEndGroup = 4;
constexpr std::uint8_t kWireFixed32 = 5;

// ---------------------------------------------------------------------------------
// Encoding

std::size_t key_len(std::uint32_t number) { return varint_len(static_cast<std::uint64_t>(number) << 3); }
std::size_t delimited_len(std::size_t body) { return varint_len(body) + body; }

std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
  return out;
}

std::uint8_t* put_key(std::uint8_t* out, std::uint32_t number, std::uint8_t wire_type) {
  return put_varint(out, (static_cast<std::uint64_t>(number) << 3) | wire_type);
}

std::uint8_t* put_bytes(std::uint8_t* out, std::uint32_t number, std::string_view bytes) {
  out = put_key(out, number, kWireLengthDelimited);
  out = put_varint(out, bytes.size());
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// The C++ member of a field; the tables answer a mutable address, and the encoder only
// reads through it.
const void* member_of(const FieldDescriptor& f, const void* message) {
  return f.member(const_cast<void*>(message));
}

// A scalar as the 64-bit value its varint carries: int32 sign-extended, uint32 not.
std::uint64_t scalar_bits(FieldType type, const void* p) {
  switch (type) {
    case FieldType::kBool:
      return *static_cast<const bool*>(p) ? 1 : 0;
    case FieldType::kInt32:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(*static_cast<const std::int32_t*>(p)));
    case FieldType::kUint32:
      return *static_cast<const std::uint32_t*>(p);
    case FieldType::kInt64:
      return static_cast<std::uint64_t>(*static_cast<const std::int64_t*>(p));
    case FieldType::kUint64:
      return *static_cast<const std::uint64_t*>(p);
    default:
      return 0;
  }
}

std::size_t field_len(const FieldDescriptor& f, const void* message) {
  const void* p = member_of(f, message);
  switch (f.type) {
    case FieldType::kString: {
      if (f.repeated) {
        std::size_t n = 0;
        for (const auto& s : *static_cast<const std::vector<std::string>*>(p)) n += key_len(f.number) + delimited_len(s.size());
        return n;
      }
      const auto& s = *static_cast<const std::string*>(p);
      return s.empty() ? 0 : key_len(f.number) + delimited_len(s.size());
    }
    case FieldType::kMessage: {
      const MessageDescriptor& sub = message_descriptor(f.message_type);
      if (f.repeated) {
        std::size_t n = 0;
        const std::size_t count = sub.held.vector_size(p);
        for (std::size_t i = 0; i < count; ++i)
          n += key_len(f.number) + delimited_len(encoded_body_len(sub, sub.held.vector_at(p, i)));
        return n;
      }
      const void* value = sub.held.optional_value(p);
      return value == nullptr ? 0 : key_len(f.number) + delimited_len(encoded_body_len(sub, value));
    }
    case FieldType::kOneof: {
      const auto& payload = *static_cast<const Payload*>(p);
      if (!payload.has_value()) return 0;
      return key_len(payload.field_number()) +
             delimited_len(encoded_body_len(message_descriptor(payload.message_type()), payload.message()));
    }
    default: {
      const std::uint64_t v = scalar_bits(f.type, p);
      return v == 0 ? 0 : key_len(f.number) + varint_len(v);
    }
  }
}

std::uint8_t* write_message(std::uint8_t* out, std::uint32_t number, const MessageDescriptor& type,
                            const void* message) {
  out = put_key(out, number, kWireLengthDelimited);
  out = put_varint(out, encoded_body_len(type, message));
  return write_body(type, message, out);
}

std::uint8_t* write_field(const FieldDescriptor& f, const void* message, std::uint8_t* out) {
  const void* p = member_of(f, message);
  switch (f.type) {
    case FieldType::kString: {
      if (f.repeated) {
        for (const auto& s : *static_cast<const std::vector<std::string>*>(p)) out = put_bytes(out, f.number, s);
        return out;
      }
      const auto& s = *static_cast<const std::string*>(p);
      return s.empty() ? out : put_bytes(out, f.number, s);
    }
    case FieldType::kMessage: {
      const MessageDescriptor& sub = message_descriptor(f.message_type);
      if (f.repeated) {
        const std::size_t count = sub.held.vector_size(p);
        for (std::size_t i = 0; i < count; ++i) out = write_message(out, f.number, sub, sub.held.vector_at(p, i));
        return out;
      }
      const void* value = sub.held.optional_value(p);
      return value == nullptr ? out : write_message(out, f.number, sub, value);
    }
    case FieldType::kOneof: {
      const auto& payload = *static_cast<const Payload*>(p);
      if (!payload.has_value()) return out;
      return write_message(out, payload.field_number(), message_descriptor(payload.message_type()), payload.message());
    }
    default: {
      const std::uint64_t v = scalar_bits(f.type, p);
      if (v == 0) return out;
      out = put_key(out, f.number, kWireVarint);
      return put_varint(out, v);
    }
  }
}

// ---------------------------------------------------------------------------------
// Decoding

struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;  // of the whole input: no read ever passes it
  [[nodiscard]] std::size_t left() const { return static_cast<std::size_t>(end - p); }
};

struct Key {
  std::uint32_t field;
  std::uint8_t wire_type;
};

using Status = std::expected<void, DecodeError>;

std::unexpected<DecodeError> failure(DecodeErrorKind kind) { return std::unexpected(DecodeError{kind, 0, 0, {}}); }

std::expected<std::uint64_t, DecodeErrorKind> read_varint(Reader& r) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (r.p == r.end) return std::unexpected(DecodeErrorKind::kInvalidVarint);
    const std::uint8_t b = *r.p++;
    // The tenth byte holds bit 63 alone; anything more would not fit 64 bits.
    if (i == 9 && b > 1) return std::unexpected(DecodeErrorKind::kInvalidVarint);
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) return v;
  }
  return std::unexpected(DecodeErrorKind::kInvalidVarint);
}

std::expected<Key, DecodeErrorKind> read_key(Reader& r) {
  auto v = read_varint(r);
  if (!v) return std::unexpected(v.error());
  if (*v > 0xFFFF'FFFFu) return std::unexpected(DecodeErrorKind::kInvalidKeyValue);
  const auto wire_type = static_cast<std::uint8_t>(*v & 7);
  if (wire_type > kWireFixed32) return std::unexpected(DecodeErrorKind::kInvalidWireTypeValue);
  const auto field = static_cast<std::uint32_t>(*v >> 3);
  if (field == 0) return std::unexpected(DecodeErrorKind::kInvalidTagValue);
  return Key{field, wire_type};
}

// A length and the bytes it counts. The length is checked against what is left before
// the pointer moves.
std::expected<std::string_view, DecodeErrorKind> read_delimited(Reader& r) {
  auto len = read_varint(r);
  if (!len) return std::unexpected(len.error());
  if (*len > r.left()) return std::unexpected(DecodeErrorKind::kBufferUnderflow);
  std::string_view bytes(reinterpret_cast<const char*>(r.p), static_cast<std::size_t>(*len));
  r.p += *len;
  return bytes;
}

Status skip_field(Reader& r, Key key, int budget) {
  if (budget <= 0) return failure(DecodeErrorKind::kRecursionLimitReached);
  switch (key.wire_type) {
    case kWireVarint: {
      if (auto v = read_varint(r); !v) return failure(v.error());
      return {};
    }
    case kWireFixed64:
    case kWireFixed32: {
      const std::size_t n = key.wire_type == kWireFixed64 ? 8 : 4;
      if (n > r.left()) return failure(DecodeErrorKind::kBufferUnderflow);
      r.p += n;
      return {};
    }
    case kWireLengthDelimited: {
      if (auto bytes = read_delimited(r); !bytes) return failure(bytes.error());
      return {};
    }
    case kWireStartGroup:
      for (;;) {
        auto inner = read_key(r);
        if (!inner) return failure(inner.error());
        if (inner->wire_type == kWireEndGroup) {
          if (inner->field != key.field) return failure(DecodeErrorKind::kUnexpectedEndGroupTag);
          return {};
        }
        if (auto s = skip_field(r, *inner, budget - 1); !s) return s;
      }
    default:  // an end group with no group open
      return failure(DecodeErrorKind::kUnexpectedEndGroupTag);
  }
}

Status merge_body_from(const MessageDescriptor& type, void* message, Reader& r, const std::uint8_t* body_end,
                       int budget);

// A length-delimited message body at the reader, merged into `message`.
Status merge_message(const MessageDescriptor& type, void* message, Reader& r, int budget) {
  if (budget <= 0) return failure(DecodeErrorKind::kRecursionLimitReached);
  auto len = read_varint(r);
  if (!len) return failure(len.error());
  if (*len > r.left()) return failure(DecodeErrorKind::kBufferUnderflow);
  return merge_body_from(type, message, r, r.p + *len, budget - 1);
}

// The oneof: the same member merges into what it holds; another member replaces it,
// but only once its body has decoded.
Status merge_oneof(Payload& payload, PayloadMember member, Reader& r, int budget) {
  const MessageDescriptor& type = message_descriptor(payload_member_descriptor(member).message_type);
  if (payload.has_value() && payload.member() == member) return merge_message(type, payload.message(), r, budget);
  Payload fresh = Payload::default_of(member);
  if (auto s = merge_message(type, fresh.message(), r, budget); !s) return s;
  payload = std::move(fresh);
  return {};
}

Status merge_field(const FieldDescriptor& f, void* message, Reader& r, Key key, int budget) {
  const bool delimited = f.type == FieldType::kString || f.type == FieldType::kMessage || f.type == FieldType::kOneof;
  const std::uint8_t expected = delimited ? kWireLengthDelimited : kWireVarint;
  if (key.wire_type != expected) {
    DecodeError e{DecodeErrorKind::kWrongWireType, 0, 0, {}};
    e.actual_wire_type = key.wire_type;
    e.expected_wire_type = expected;
    return std::unexpected(std::move(e));
  }
  void* p = f.member(message);
  switch (f.type) {
    case FieldType::kString: {
      auto bytes = read_delimited(r);
      if (!bytes) return failure(bytes.error());
      if (!is_valid_utf8(*bytes)) return failure(DecodeErrorKind::kInvalidString);
      if (f.repeated)
        static_cast<std::vector<std::string>*>(p)->emplace_back(*bytes);
      else
        static_cast<std::string*>(p)->assign(*bytes);
      return {};
    }
    case FieldType::kMessage: {
      const MessageDescriptor& sub = message_descriptor(f.message_type);
      void* target = f.repeated ? sub.held.vector_append(p) : sub.held.optional_emplace(p);
      return merge_message(sub, target, r, budget);
    }
    case FieldType::kOneof:
      return merge_oneof(*static_cast<Payload*>(p), *payload_member_for_field(key.field), r, budget);
    default: {
      auto v = read_varint(r);
      if (!v) return failure(v.error());
      switch (f.type) {
        case FieldType::kBool:
          *static_cast<bool*>(p) = *v != 0;
          break;
        case FieldType::kInt32:
          *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
          break;
        case FieldType::kUint32:
          *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(*v);
          break;
        case FieldType::kInt64:
          *static_cast<std::int64_t*>(p) = static_cast<std::int64_t>(*v);
          break;
        default:
          *static_cast<std::uint64_t*>(p) = *v;
          break;
      }
      return {};
    }
  }
}

const FieldDescriptor* find_field(const MessageDescriptor& type, std::uint32_t number) {
  for (const auto& f : type.fields) {
    if (f.number == number) return &f;
    if (f.type == FieldType::kOneof && payload_member_for_field(number)) return &f;
  }
  return nullptr;
}

Status merge_body_from(const MessageDescriptor& type, void* message, Reader& r, const std::uint8_t* body_end,
                       int budget) {
  while (r.p < body_end) {
    auto key = read_key(r);
    if (!key) return failure(key.error());
    if (const FieldDescriptor* f = find_field(type, key->field)) {
      if (auto s = merge_field(*f, message, r, *key, budget); !s) {
        s.error().path.emplace_back(type.name, f->name);
        return s;
      }
    } else if (auto s = skip_field(r, *key, budget); !s) {
      return s;
    }
  }
  // Reads are bounded by the whole input, so a field may have run past its body.
  if (r.p != body_end) return failure(DecodeErrorKind::kDelimitedLengthExceeded);
  return {};
}

}  // namespace

std::size_t encoded_body_len(const MessageDescriptor& type, const void* message) noexcept {
  std::size_t n = 0;
  for (const auto& f : type.fields) n += field_len(f, message);
  return n;
}

std::uint8_t* write_body(const MessageDescriptor& type, const void* message, std::uint8_t* out) noexcept {
  for (const auto& f : type.fields) out = write_field(f, message, out);
  return out;
}

std::expected<void, DecodeError> merge_body(const MessageDescriptor& type, void* message, const std::uint8_t* begin,
                                            const std::uint8_t* end, int budget) {
  Reader r{begin, end};
  return merge_body_from(type, message, r, end, budget);
}

}  // namespace rux::events::wire
