// The front end's files compiled into the program, and how the window shell answers a
// request of the program's own origin from them.
//
// The table is generated at build time by gen_assets.py: every file of the front-end
// folder, brotli-compressed under its key ("/index.html"), the hash sources of every
// script file, and the hash sources of each page's inline scripts. Nothing of the
// front end is read from disk at run time; an asset is decompressed afresh on every
// request and the table keeps no decompressed copy.
//
// Serving falls back to the entry page for any path that names no file, so the front
// end routes on the client and the window never sees a not-found answer of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rux::local {

struct AssetEntry {
  std::string_view key;                          // "/assets/app-CKvlzKP4.js"
  std::span<const unsigned char> compressed;     // one brotli stream
};

struct HashSource {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind;
  std::string_view source;  // "'sha256-...'"
};

struct PageHashes {
  std::string_view page;  // the page's key
  std::span<const HashSource> sources;
};

// Immutable; read from any thread.
struct AssetTable {
  std::span<const AssetEntry> entries;                 // ascending byte order of key
  std::span<const std::string_view> global_script_hashes;  // ascending, no repeats
  std::span<const PageHashes> page_hashes;

  // The entry under exactly this key (case-sensitive); allocates nothing.
  [[nodiscard]] const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes of an asset, or none when the key is absent.
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  // The global script hashes followed by the page's own sources.
  [[nodiscard]] std::vector<HashSource> policy_hashes(std::string_view page) const;
};

// Decompresses one brotli stream with 4 KiB buffers; none for a stream that does not
// decode (a build fault).
[[nodiscard]] std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

// The content type of an asset: from the bytes' own signature unless the path ends in
// ".svg", else (or where the signature only says plain text) from the extension.
[[nodiscard]] std::string_view asset_content_type(std::string_view path, std::string_view bytes);

// The page policy with `script-src` extended by `hashes` (and 'self' where it lacked
// it); directives named in `exempt` are sent exactly as written.
[[nodiscard]] std::string page_policy(std::string_view policy, std::span<const std::string_view> exempt,
                                      std::span<const HashSource> hashes);

struct AssetAnswer {
  std::string key;  // the key that answered
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // for HTML pages
};

// Answers one request path (query and fragment included, as the web view gives it) of
// the program's own origin: every path is answered, unknown ones with the entry page.
// None only when the table holds no entry page either.
[[nodiscard]] std::optional<AssetAnswer> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     std::string_view policy,
                                                     std::span<const std::string_view> exempt_directives);

}  // namespace rux::local
