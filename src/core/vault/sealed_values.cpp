#include "core/vault/sealed_values.hpp"

#include "base/record_codec.hpp"
#include "core/vault/sealer.hpp"

namespace rux::vault {

namespace {

template <class T>
std::optional<T> open_record(const Sealer& installation, std::string_view sealed_text, std::string_view label) {
  const auto plaintext = open_sealed(installation, sealed_text, label);
  if (!plaintext) return std::nullopt;
  auto record = read_record<T>(*plaintext);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

std::optional<SealedAppToken> open_app_token(const Sealer& installation, std::string_view sealed_text) {
  return open_record<SealedAppToken>(installation, sealed_text, kAppTokenLabel);
}

std::expected<std::string, std::string_view> seal_grant(const Sealer& installation, const Grant& grant) {
  return seal_secret(installation, write_record(grant), kShareGrantLabel);
}

std::optional<Grant> open_grant(const Sealer& installation, std::string_view sealed_text) {
  return open_record<Grant>(installation, sealed_text, kShareGrantLabel);
}

}  // namespace rux::vault
