// Sealer: AES-256-GCM under one 32-byte key, the one way secrets are sealed. The
// installation sealer, made from the key fixed at start-up, seals installation-wide and
// short-lived values directly (login flows, app tokens, queued e-mails, ...); the vault
// (vault.hpp) makes one per organisation data key. The sealed text and its associated
// text are base/aead.hpp's.
//
// Besides the cipher key, a sealer holds a keyed-id key: SHA-256 of kKeyedIdLabel and
// the key bytes. It derives ids that are stable for the same inputs and that nobody
// without the installation key can make (placeholder_id).
//
// On the desktop the installation key is drawn afresh at every launch, so whatever was
// sealed by an earlier launch no longer opens: callers treat "decryption failed" on a
// stored value as the value having expired (seal_no_longer_opens), never as a fault.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/aead.hpp"
#include "base/crypto.hpp"
#include "core/events/build_event.hpp"

namespace rux {

class Random;
enum class ChatPlatform;

namespace vault {

// The fixed labels of sealed and derived values. They are part of what is stored:
// changing one makes every value made with it unreadable. Never change them.
inline constexpr std::string_view kKeyedIdLabel = "rux-keyed-ids-v1";   // keyed-id key derivation
inline constexpr std::string_view kDataKeyLabel = "rux-data-key-v1";    // wrapping of data keys
inline constexpr std::string_view kVaultLabel = "rux-vault-v2";         // vault_context
inline constexpr std::string_view kPlaceholderLabel = "placeholder";    // placeholder_id
static_assert(kKeyedIdLabel.size() == 16 && kDataKeyLabel.size() == 15 && kVaultLabel.size() == 12 &&
              kPlaceholderLabel.size() == 11);

class Sealer final : public events::EmailSealer {
 public:
  // `random` gives the nonces: the operating system's generator outside tests.
  Sealer(AesGcmKey key, std::shared_ptr<Random> random);
  // None unless `key_bytes` holds exactly 32 bytes.
  [[nodiscard]] static std::optional<Sealer> from_bytes(std::string_view key_bytes, std::shared_ptr<Random> random);

  [[nodiscard]] const AesGcmKey& key() const { return key_; }
  [[nodiscard]] const Sha256Digest& keyed_id_key() const { return keyed_id_key_; }
  [[nodiscard]] Random& random() const { return *random_; }

  // Seals a queued e-mail's job payload with its id as associated text (the outbox's
  // e-mail sealer). 500 internal when sealing fails; the cause is not carried.
  [[nodiscard]] Result<std::string> seal(std::string_view email_id, std::string_view plaintext) const override;

 private:
  AesGcmKey key_;
  Sha256Digest keyed_id_key_;
  std::shared_ptr<Random> random_;
};

// The sealed text of `plaintext`, bound to `associated`; "encryption failed" beyond
// GCM's limits.
[[nodiscard]] std::expected<std::string, std::string_view> seal_secret(const Sealer& sealer, std::string_view plaintext,
                                                                       std::string_view associated);
// The plaintext, or "invalid base64url text", "ciphertext too short", "decryption
// failed".
[[nodiscard]] std::expected<std::string, std::string_view> open_sealed(const Sealer& sealer, std::string_view sealed,
                                                                       std::string_view associated);

// True for the failure of a sealed text made under a key this process no longer has
// (an earlier launch's installation key): the value has expired rather than broken.
[[nodiscard]] inline bool seal_no_longer_opens(std::string_view open_error) { return open_error == kDecryptionFailed; }

// A UUID-shaped id, the same for the same inputs under the same installation key:
// HMAC-SHA-256 of "placeholder\n<scope>\n<platform>:<first>:<second>" under the
// keyed-id key, cut to 16 bytes with the version-4 and variant bits set.
[[nodiscard]] std::string placeholder_id(const Sealer& installation, std::string_view scope, ChatPlatform platform,
                                         std::string_view first, std::string_view second);

// The job payload of a queued e-mail, sealed as compact JSON with its members in this
// order; `vars` and `dates` are written with their keys ascending.
struct EmailJobPayload {
  std::string template_key{};  // written as "template"
  std::string locale{};
  std::string to{};
  std::optional<std::string> recipient_name{};  // written as null when absent
  std::string organisation_id{};
  std::map<std::string, std::string> vars{};
  std::map<std::string, Timestamp> dates{};  // RFC 3339, UTC
  std::optional<std::string> time_zone{};    // left out when absent
};
[[nodiscard]] std::string write_email_job_payload(const EmailJobPayload& payload);

// Who and where the e-mail's event belongs to.
struct EmailEventContext {
  const events::EventStamper* stamper;
  std::optional<std::string_view> actor_user_id;
  std::string_view organisation_id;
  std::optional<std::string_view> workspace_id;
};

// The email.requested event of a queued e-mail, with the payload sealed under the
// installation sealer and the e-mail id as associated text, attached as its pending
// e-mail so the caller's store write commits both. `email_id` is a fresh random UUID.
[[nodiscard]] Result<OutboxEvent> seal_email_payload(const Sealer& installation, std::string_view email_id,
                                                     const EmailEventContext& context, std::string_view template_key,
                                                     const EmailJobPayload& payload);

}  // namespace vault
}  // namespace rux
