#include "core/agent/model/sse_reader.hpp"

#include <cstdint>
#include <cstring>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace rux {
namespace {

// Plain ASCII, eight bytes at a time: the common case needs no UTF-8 walk.
bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    high |= v;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

void SseReader::feed(std::string_view chunk, std::vector<Item>& out) {
  while (!chunk.empty()) {
    const void* found = std::memchr(chunk.data(), '\n', chunk.size());
    if (found == nullptr) {
      if (skipping_) return;
      if (partial_.size() + chunk.size() > kMaxLineBytes) {
        partial_.clear();
        skipping_ = true;
        out.push_back({true, {}});
        return;
      }
      partial_.append(chunk);
      return;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
    const std::string_view rest = chunk.substr(0, at);
    chunk.remove_prefix(at + 1);
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    if (partial_.empty()) {
      line(rest, out);  // the common case: the whole line is in this chunk, no copy
    } else if (partial_.size() + rest.size() > kMaxLineBytes) {
      partial_.clear();
      out.push_back({true, {}});
    } else {
      partial_.append(rest);
      line(partial_, out);
      partial_.clear();
    }
  }
}

void SseReader::line(std::string_view bytes, std::vector<Item>& out) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.empty()) {
    if (event_too_long_) {
      out.push_back({true, {}});
    } else if (has_data_) {
      out.push_back({false, std::move(data_)});
    }
    data_.clear();
    has_data_ = false;
    event_too_long_ = false;
    return;
  }
  if (bytes.front() == ':') return;
  const std::size_t colon = bytes.find(':');
  const std::string_view name = bytes.substr(0, colon);
  if (name != "data") return;
  std::string_view value = colon == std::string_view::npos ? std::string_view() : bytes.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (event_too_long_) return;
  if (data_.size() + value.size() + 1 > kMaxLineBytes) {
    event_too_long_ = true;
    data_.clear();
    return;
  }
  if (has_data_) data_.push_back('\n');
  has_data_ = true;
  if (is_ascii(value) || is_valid_utf8(value)) {
    data_.append(value);
  } else {
    data_.append(utf8_lossy(value));
  }
}

}  // namespace rux
