// The e-mail sealer of the outbox: seals a queued e-mail's request under the
// installation key, with the e-mail's id as associated text, so the pending e-mail
// only opens beside its own id (base/aead.hpp for the sealed text). The text names
// no organisation and no key version.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/aead.hpp"
#include "core/events/build_event.hpp"

namespace rux {

class Random;

class InstallationEmailSealer final : public events::EmailSealer {
 public:
  // `random` gives the nonces: the operating system's generator outside tests.
  InstallationEmailSealer(AesGcmKey key, std::shared_ptr<Random> random)
      : key_(std::move(key)), random_(std::move(random)) {}

  // 500 internal when sealing fails; the cause is not carried.
  [[nodiscard]] Result<std::string> seal(std::string_view email_id, std::string_view plaintext) const override;

 private:
  AesGcmKey key_;
  std::shared_ptr<Random> random_;
};

}  // namespace rux
