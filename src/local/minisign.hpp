// Minisign signatures (Ed25519), as releases of the program are signed.
//
// A public key file is two lines: an untrusted comment and the Base64 of "Ed", an
// 8-byte key id and the 32-byte Ed25519 key. A signature file is four lines: an
// untrusted comment; the Base64 of the algorithm ("Ed": the file itself is signed;
// "ED": its BLAKE2b-512 digest is), the key id and the 64-byte signature; a trusted
// comment; and the Base64 of a second signature over the first signature followed by
// the trusted comment's text, so the trusted comment cannot be swapped either.
//
// The program's configuration and release manifests carry each file Base64-encoded
// whole; the readers here take that form or the file text itself.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rux::local {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

[[nodiscard]] std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

// Succeeds only when `signature` (a signature file, or its Base64) was made over
// `data` with `key`; the error says why not.
[[nodiscard]] std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                               std::string_view signature, std::string_view data);

}  // namespace rux::local
