#include "core/blob/blob_store.hpp"

#include <algorithm>

namespace rux::blob {
namespace {

class ChunkListBody final : public BlobBody {
 public:
  explicit ChunkListBody(std::vector<BodyChunk> chunks) : chunks_(std::move(chunks)) {}
  std::optional<BodyChunk> next() override {
    if (at_ >= chunks_.size()) return std::nullopt;
    BodyChunk chunk = std::move(chunks_[at_++]);
    if (!chunk) at_ = chunks_.size();
    return chunk;
  }

 private:
  std::vector<BodyChunk> chunks_;
  std::size_t at_ = 0;
};

}  // namespace

BlobBodyPtr body_of_chunks(std::vector<BodyChunk> chunks) { return std::make_unique<ChunkListBody>(std::move(chunks)); }

BlobBodyPtr body_of_bytes(std::string bytes) {
  std::vector<BodyChunk> chunks;
  chunks.emplace_back(SharedBytes(std::move(bytes)));
  return body_of_chunks(std::move(chunks));
}

BlobError BlobError::length_mismatch(std::uint64_t expected, std::uint64_t actual) {
  BlobError e(Kind::LengthMismatch);
  e.expected_ = expected;
  e.actual_ = actual;
  return e;
}

BlobError BlobError::body(std::string io_error) {
  BlobError e(Kind::Body);
  e.causes_.push_back(std::move(io_error));
  return e;
}

BlobError BlobError::unavailable(std::vector<std::string> causes) {
  BlobError e(Kind::Unavailable);
  e.causes_ = std::move(causes);
  return e;
}

std::string BlobError::text() const {
  switch (kind_) {
    case Kind::NotFound:
      return "object not found";
    case Kind::LengthMismatch:
      return "the body had " + std::to_string(actual_) + " bytes, not the " + std::to_string(expected_) +
             " announced";
    case Kind::Body:
      return "reading the body failed: " + (causes_.empty() ? std::string() : causes_.front());
    case Kind::Unavailable: {
      std::string out = "object storage is unavailable";
      for (const auto& cause : causes_) out += ": " + cause;
      return out;
    }
  }
  return {};
}

ServedRange serve_range(std::uint64_t size, std::optional<BlobRange> asked) {
  if (asked && asked->start <= asked->end && asked->start < size) {
    const std::uint64_t end = std::min(asked->end, size - 1);
    return ServedRange{asked->start, end - asked->start + 1, BlobRange{asked->start, end}};
  }
  return ServedRange{0, size, std::nullopt};
}

BlobResult<void> LengthCheck::add(std::uint64_t chunk_bytes) {
  count_ += chunk_bytes;
  if (expected_ && count_ > *expected_) return std::unexpected(BlobError::length_mismatch(*expected_, count_));
  return {};
}

BlobResult<void> LengthCheck::finish() const {
  if (expected_ && count_ != *expected_) return std::unexpected(BlobError::length_mismatch(*expected_, count_));
  return {};
}

std::expected<std::string, std::string> read_body_prefix(BlobBodyPtr body, std::uint64_t limit) {
  std::string out;
  while (auto chunk = body->next()) {
    if (!*chunk) return std::unexpected(std::move(chunk->error()));
    const std::uint64_t room = limit > out.size() ? limit - out.size() : 0;
    const std::string_view bytes = (*chunk)->view();
    out.append(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()))));
    if (out.size() >= limit) break;
  }
  return out;
}

}  // namespace rux::blob
