// Data keys wrapped by an outside key-management service are not supported: the
// desktop start-up refuses to go on when DATA_KEY_KMS_KEY_ID is set, whatever its
// value, rather than silently wrapping keys locally against the operator's wish.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace rux::vault {

inline constexpr std::string_view kDataKeyKmsVariable = "DATA_KEY_KMS_KEY_ID";

// Never succeeds: the value is discarded and the answer is the start-up's error.
[[nodiscard]] std::expected<void, std::string> refuse_kms_key(std::string_view value);

}  // namespace rux::vault
