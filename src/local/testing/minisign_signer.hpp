// A minisign key pair made for one test, and the key and signature files it produces
// in the forms the program reads: the public key file and the signature file each
// Base64-encoded whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "base/crypto.hpp"

namespace rux::local::testing {

class MinisignSigner {
 public:
  explicit MinisignSigner(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08")
      : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free), key_id_(std::move(key_id)) {}

  // The configured form: Base64 of the two-line public key file.
  [[nodiscard]] std::string public_key() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    const std::string line = base64_encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw), size));
    return base64_encode("untrusted comment: minisign public key\n" + line + "\n");
  }

  // A signature file over `data`, Base64-encoded whole; "ED" signs the BLAKE2b-512
  // digest, "Ed" the data itself.
  [[nodiscard]] std::string sign(std::string_view data, std::string_view algorithm = "ED",
                                 std::string_view trusted_comment = "timestamp:1 file:rux") const {
    std::string message(data);
    if (algorithm == "ED") {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(digest), n);
    }
    const std::string sig = raw_sign(message);
    const std::string global = raw_sign(sig + std::string(trusted_comment));
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64_encode(std::string(algorithm) + key_id_ + sig) + "\ntrusted comment: " +
                             std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
    return base64_encode(file);
  }

 private:
  [[nodiscard]] std::string raw_sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    unsigned char sig[64];
    std::size_t size = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return std::string(reinterpret_cast<char*>(sig), size);
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string key_id_;
};

}  // namespace rux::local::testing
