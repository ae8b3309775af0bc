#include "core/vault/kms.hpp"

namespace rux::vault {

namespace {
constexpr std::string_view kNoKmsSupport = "DATA_KEY_KMS_KEY_ID is set, but this build has no KMS support";
}  // namespace

std::expected<void, std::string> refuse_kms_key(std::string_view) {
  return std::unexpected(std::string(kNoKmsSupport));
}

}  // namespace rux::vault
