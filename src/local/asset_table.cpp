#include "local/asset_table.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace rux::local {

const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->compressed);
}

std::vector<HashSource> AssetTable::policy_hashes(std::string_view page) const {
  std::vector<HashSource> out;
  out.reserve(global_script_hashes.size() + 1);
  for (auto source : global_script_hashes) out.push_back({HashSource::Kind::Script, source});
  for (const auto& p : page_hashes) {
    if (p.page == page) out.insert(out.end(), p.sources.begin(), p.sources.end());
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  constexpr std::size_t kBuffer = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kBuffer> buffer;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = 0;
  std::size_t remaining = stream.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (remaining == 0) break;  // truncated stream
      avail_in = std::min(kBuffer, remaining);
      remaining -= avail_in;
    }
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    // Input the decoder has not consumed yet is handed back on the next call.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in != 0) result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  }
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 && remaining == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

// The content types the bytes announce themselves; none where they announce nothing.
std::optional<std::string_view> sniffed_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "\0asm"sv)) return "application/wasm";
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  if (b.size() >= 12 && starts_with_bytes(b, "RIFF"sv) && b.substr(8, 4) == "WEBP") return "image/webp";
  if (starts_with_bytes(b, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(b, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(b, "\0\1\0\0"sv) || starts_with_bytes(b, "true"sv)) return "font/ttf";
  if (starts_with_bytes(b, "OTTO"sv)) return "font/otf";
  if (starts_with_bytes(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(b, "\0\0\1\0"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "\x1F\x8B"sv)) return "application/gzip";
  if (starts_with_bytes(b, "PK\3\4"sv)) return "application/zip";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {"css", "text/css"},         {"less", "text/css"},          {"sass", "text/css"},
      {"styl", "text/css"},        {"csv", "text/csv"},           {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},    {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},        {"rtf", "application/rtf"},    {"svg", "image/svg+xml"},
      {"txt", "text/plain"},       {"bin", "application/octet-stream"},
      // Help pages and character maps would otherwise fall to text/html below, and a
      // help page's text would then be parsed as markup in the program's own origin.
      {"md", "text/plain"},        {"bcmap", "text/plain"},
  };
  for (const auto& e : kTypes) {
    if (e.ext == ext) return e.type;
  }
  return "text/html";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; a '%' that starts no escape stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string_view asset_content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniffed_type(bytes)) return *sniffed;
  }
  return type_by_extension(path);
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> exempt,
                        std::span<const HashSource> hashes) {
  std::string out;
  out.reserve(policy.size() + hashes.size() * 54 + 16);
  bool script_seen = false;
  auto append_directive = [&](std::string_view directive) {
    if (!out.empty()) out += "; ";
    out += directive;
  };
  std::size_t pos = 0;
  while (pos <= policy.size()) {
    auto end = policy.find(';', pos);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(pos, end - pos);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
    pos = end + 1;
    if (directive.empty()) continue;
    const std::string_view name = directive.substr(0, directive.find(' '));
    const bool is_exempt = std::find(exempt.begin(), exempt.end(), name) != exempt.end();
    if (name != "script-src" || is_exempt) {
      append_directive(directive);
      continue;
    }
    script_seen = true;
    std::string extended(directive);
    if (extended.find(" 'self'") == std::string::npos) extended += " 'self'";
    for (const auto& h : hashes) {
      if (h.kind == HashSource::Kind::Script) (extended += ' ') += h.source;
    }
    append_directive(extended);
  }
  if (!script_seen && std::find(exempt.begin(), exempt.end(), "script-src") == exempt.end()) {
    std::string added = "script-src 'self'";
    for (const auto& h : hashes) {
      if (h.kind == HashSource::Kind::Script) (added += ' ') += h.source;
    }
    append_directive(added);
  }
  return out;
}

std::optional<AssetAnswer> serve_asset(const AssetTable& table, std::string_view request_path, std::string_view policy,
                                       std::span<const std::string_view> exempt_directives) {
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const AssetEntry* entry = table.find(key);
    if (!entry) continue;
    auto bytes = brotli_decompress(entry->compressed);
    if (!bytes) return std::nullopt;
    AssetAnswer answer;
    answer.content_type = std::string(asset_content_type(key, *bytes));
    if (key.ends_with(".html")) {
      const auto hashes = table.policy_hashes(key);
      answer.content_security_policy = page_policy(policy, exempt_directives, hashes);
    }
    answer.key = key;
    answer.body = std::move(*bytes);
    return answer;
  }
  return std::nullopt;
}

}  // namespace rux::local
