#include "api/http/content_headers.hpp"

#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <utility>

#include "api/http/header_values.hpp"

namespace rux::http {
namespace {

// Digits with at most one leading '+', within 2^64 - 1.
std::optional<std::uint64_t> position(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Types a browser shows without running anything the file holds.
bool shown_inline(std::string_view content_type) {
  std::string media(trim_ows(content_type.substr(0, content_type.find(';'))));
  for (char& c : media) c = lower(c);
  static constexpr std::array<std::string_view, 8> kInline = {
      "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp", "text/plain", "application/pdf"};
  for (auto type : kInline)
    if (media == type) return true;
  return media.starts_with("audio/") || media.starts_with("video/");
}

bool attribute_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kMarks = "!#$&+-.^_`|~";
  return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// One replacement per character: a UTF-8 sequence counts once.
std::string ascii_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte of the character already replaced
      out += '_';
    } else if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string encoded_name(std::string_view name) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (attribute_char(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(const Headers& headers) {
  const auto header = headers.find("range");
  if (!header || !is_visible_ascii(*header)) return std::nullopt;
  std::string_view text = trim_ows(*header);
  if (!text.starts_with("bytes=")) return std::nullopt;
  text = trim_ows(text.substr(6));
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  const auto hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = trim_ows(text.substr(0, hyphen));
  const std::string_view last_text = trim_ows(text.substr(hyphen + 1));
  if (first_text.empty()) {
    const auto suffix = position(last_text);
    if (!suffix) return std::nullopt;
    return ByteRange{.kind = ByteRange::Kind::Suffix, .suffix = *suffix};
  }
  const auto first = position(first_text);
  if (!first) return std::nullopt;
  if (last_text.empty()) return ByteRange{.kind = ByteRange::Kind::From, .first = *first};
  const auto last = position(last_text);
  if (!last || *last < *first) return std::nullopt;
  return ByteRange{.kind = ByteRange::Kind::FromTo, .first = *first, .last = *last};
}

bool if_none_match_matches(const Headers& headers, std::string_view etag) {
  const auto header = headers.find("if-none-match");
  if (!header || !is_visible_ascii(*header)) return false;
  std::string_view rest = *header;
  for (;;) {
    const auto comma = rest.find(',');
    std::string_view item = trim_ows(rest.substr(0, comma));
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

void content_type_header(Headers& headers, std::string_view content_type) {
  headers.set("content-type", is_visible_ascii(content_type) ? content_type : "application/octet-stream");
}

void content_disposition_header(Headers& headers, bool inline_asked, std::string_view content_type,
                                std::string_view file_name) {
  const std::string_view word = inline_asked && shown_inline(content_type) ? "inline" : "attachment";
  std::string value(word);
  value += "; filename=\"" + ascii_name(file_name) + "\"; filename*=UTF-8''" + encoded_name(file_name);
  headers.set("content-disposition", is_visible_ascii(value) ? std::string_view(value) : "attachment");
}

void defensive_content_headers(Headers& headers) {
  headers.set("x-content-type-options", "nosniff");
  headers.set("content-security-policy", "sandbox; default-src 'none'");
  headers.set("cache-control", "private, no-store");
}

void content_range_headers(Headers& headers, std::uint64_t size, std::optional<blob::BlobRange> range) {
  headers.set("accept-ranges", "bytes");
  if (!range) {
    headers.set("content-length", std::to_string(size));
    return;
  }
  headers.set("content-length", std::to_string(range->end - range->start + 1));
  headers.set("content-range", "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" +
                                   std::to_string(size));
}

void file_content_headers(Headers& headers, const AppError& error) {
  if (error.status == 416 && error.details && error.details->is_object()) {
    const auto* size = error.details->as_object().if_contains("size_bytes");
    if (size && (size->is_uint64() || size->is_int64())) {
      const std::uint64_t bytes = size->is_uint64() ? size->as_uint64() : static_cast<std::uint64_t>(size->as_int64());
      headers.set("content-range", "bytes */" + std::to_string(bytes));
    }
  }
  if (error.status == 409 && error.code == "file_scanning") headers.set("retry-after", "5");
}

namespace {

class BlobPump : public std::enable_shared_from_this<BlobPump> {
 public:
  BlobPump(blob::BlobBodyPtr source, std::shared_ptr<BodyStream> sink)
      : source_(std::move(source)), sink_(std::move(sink)) {}

  void run() {
    for (;;) {
      if (!pending_) {
        std::optional<blob::BodyChunk> chunk = source_->next();
        if (!chunk) return sink_->finish();
        if (!*chunk) return sink_->fail(std::move(chunk->error()));
        pending_ = std::string((*chunk)->view());
      }
      switch (sink_->try_push(*pending_)) {
        case BodyStream::Offer::Queued: pending_.reset(); break;
        case BodyStream::Offer::Closed: return;
        case BodyStream::Offer::Full: return sink_->on_space([self = shared_from_this()] { self->run(); });
      }
    }
  }

 private:
  blob::BlobBodyPtr source_;
  std::shared_ptr<BodyStream> sink_;
  std::optional<std::string> pending_;
};

}  // namespace

void pump_blob_body(blob::BlobBodyPtr source, std::shared_ptr<BodyStream> sink) {
  std::make_shared<BlobPump>(std::move(source), std::move(sink))->run();
}

}  // namespace rux::http
