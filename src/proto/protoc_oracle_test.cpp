// protoc as a byte oracle: random envelopes around every member, written as protobuf
// text and encoded by protoc from events.proto, must give exactly the bytes our encoder
// writes. This checks the schema's field numbers and types and the codec at once,
// against an implementation that shares no code with ours.
//
// Skipped where protoc is not installed or the source tree is not known.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "proto/codec.hpp"
#include "proto/descriptor.hpp"
#include "proto/event_envelope.hpp"
#include "proto/testing/event_bytes.hpp"

namespace rux::events {
namespace {

namespace fs = std::filesystem;
using testing::hex;
using testing::RandomFiller;

void escape(std::string_view s, std::string& out) {
  out += '"';
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += '"';
}

// Protobuf text format of a message, walking the same tables as the codec.
void print(const MessageDescriptor& type, const void* message, std::string& out) {
  for (const auto& f : type.fields) {
    const void* p = f.member(const_cast<void*>(message));
    const std::string name(f.name);
    auto number = [&](auto v) {
      if (v != 0) out += name + ": " + std::to_string(v) + "\n";
    };
    switch (f.type) {
      case FieldType::kString:
        if (f.repeated) {
          for (const auto& s : *static_cast<const std::vector<std::string>*>(p)) {
            out += name + ": ";
            escape(s, out);
            out += '\n';
          }
        } else if (const auto& s = *static_cast<const std::string*>(p); !s.empty()) {
          out += name + ": ";
          escape(s, out);
          out += '\n';
        }
        break;
      case FieldType::kBool:
        if (*static_cast<const bool*>(p)) out += name + ": true\n";
        break;
      case FieldType::kInt32:
        number(*static_cast<const std::int32_t*>(p));
        break;
      case FieldType::kUint32:
        number(*static_cast<const std::uint32_t*>(p));
        break;
      case FieldType::kInt64:
        number(*static_cast<const std::int64_t*>(p));
        break;
      case FieldType::kUint64:
        number(*static_cast<const std::uint64_t*>(p));
        break;
      case FieldType::kMessage: {
        const MessageDescriptor& sub = message_descriptor(f.message_type);
        auto nested = [&](const void* value) {
          out += name + " {\n";
          print(sub, value, out);
          out += "}\n";
        };
        if (f.repeated) {
          for (std::size_t i = 0; i < sub.held.vector_size(p); ++i) nested(sub.held.vector_at(p, i));
        } else if (const void* value = sub.held.optional_value(p)) {
          nested(value);
        }
        break;
      }
      case FieldType::kOneof: {
        const auto& payload = *static_cast<const Payload*>(p);
        if (!payload.has_value()) break;
        out += std::string(payload_member_descriptor(payload.member()).name) + " {\n";
        print(message_descriptor(payload.message_type()), payload.message(), out);
        out += "}\n";
        break;
      }
    }
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProtocOracleTest, ProtocEncodesWhatWeEncode) {
  const char* source = std::getenv("RUX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "RUX_SOURCE_DIR is not set";
  if (std::system("protoc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "protoc is not installed";
  const fs::path proto_dir = fs::path(source) / "src/proto";

  char dir_template[] = "/tmp/rux-protoc-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const fs::path dir(dir_template);
  std::ofstream(dir / "batch.proto") << "syntax = \"proto3\";\n"
                                        "package rux.events.v1.testing;\n"
                                        "import \"events.proto\";\n"
                                        "message Batch { repeated rux.events.v1.EventEnvelope envelopes = 1; }\n";

  // Every member, several times over with different content.
  RandomFiller filler(20240611);
  std::vector<EventEnvelope> envelopes;
  for (int round = 0; round < 4; ++round)
    for (std::size_t i = 0; i < kPayloadMemberCount; ++i) envelopes.push_back(filler.envelope(static_cast<PayloadMember>(i)));

  std::string text;
  std::vector<std::uint8_t> ours;
  for (const auto& e : envelopes) {
    text += "envelopes {\n";
    print(message_descriptor(kEnvelopeMessageType), &e, text);
    text += "}\n";
    const auto encoded = e.encode_to_vec();
    std::uint64_t n = encoded.size();
    ours.push_back(0x0A);
    while (n >= 0x80) {
      ours.push_back(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    ours.push_back(static_cast<std::uint8_t>(n));
    ours.insert(ours.end(), encoded.begin(), encoded.end());
  }
  std::ofstream(dir / "batch.txt", std::ios::binary) << text;

  const std::string command = "protoc --proto_path=" + dir.string() + " --proto_path=" + proto_dir.string() +
                              " --encode=rux.events.v1.testing.Batch batch.proto < " + (dir / "batch.txt").string() +
                              " > " + (dir / "batch.bin").string() + " 2> " + (dir / "errors.txt").string();
  const int status = std::system(("cd " + dir.string() + " && " + command).c_str());
  ASSERT_EQ(status, 0) << read_file(dir / "errors.txt");
  const std::string theirs = read_file(dir / "batch.bin");
  fs::remove_all(dir);

  if (theirs == std::string(ours.begin(), ours.end())) return;
  // Find the first envelope that differs and show it.
  std::size_t at = 0;
  for (const auto& e : envelopes) {
    const auto encoded = e.encode_to_vec();
    std::string one;
    print(message_descriptor(kEnvelopeMessageType), &e, one);
    const std::size_t header = 1 + wire::varint_len(encoded.size());
    const std::string_view slice = std::string_view(theirs).substr(at + header, encoded.size());
    if (slice != std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size())) {
      FAIL() << e.payload.event_type_name() << "\n" << one << "\nours:   " << hex(encoded) << "\nprotoc: "
             << hex(std::vector<std::uint8_t>(slice.begin(), slice.end()));
    }
    at += header + encoded.size();
  }
  FAIL() << "the batches differ in length: ours " << ours.size() << ", protoc " << theirs.size();
}

}  // namespace
}  // namespace rux::events
