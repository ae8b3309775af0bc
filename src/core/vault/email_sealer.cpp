#include "core/vault/email_sealer.hpp"

#include "base/random.hpp"

namespace rux {

Result<std::string> InstallationEmailSealer::seal(std::string_view email_id, std::string_view plaintext) const {
  auto sealed = seal_secret(key_, *random_, plaintext, email_id);
  if (!sealed) return std::unexpected(AppError::internal());
  return std::move(*sealed);
}

}  // namespace rux
