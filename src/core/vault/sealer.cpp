#include "core/vault/sealer.hpp"

#include "base/json_writer.hpp"
#include "base/random.hpp"
#include "base/time_text.hpp"
#include "base/uuid.hpp"
#include "records/enums.hpp"

namespace rux::vault {
namespace {

std::string_view bytes_of(const AesGcmKey& key) {
  return std::string_view(reinterpret_cast<const char*>(key.data()), kAesGcmKeyBytes);
}

Sha256Digest derive_keyed_id_key(const AesGcmKey& key) {
  std::string material(kKeyedIdLabel);
  material += bytes_of(key);
  const Sha256Digest digest = sha256(material);
  std::fill(material.begin(), material.end(), '\0');
  return digest;
}

}  // namespace

Sealer::Sealer(AesGcmKey key, std::shared_ptr<Random> random)
    : key_(std::move(key)), keyed_id_key_(derive_keyed_id_key(key_)), random_(std::move(random)) {}

std::optional<Sealer> Sealer::from_bytes(std::string_view key_bytes, std::shared_ptr<Random> random) {
  auto key = AesGcmKey::from_bytes(key_bytes);
  if (!key) return std::nullopt;
  return Sealer(std::move(*key), std::move(random));
}

Result<std::string> Sealer::seal(std::string_view email_id, std::string_view plaintext) const {
  auto sealed = seal_secret(*this, plaintext, email_id);
  if (!sealed) return std::unexpected(AppError::internal());
  return std::move(*sealed);
}

std::expected<std::string, std::string_view> seal_secret(const Sealer& sealer, std::string_view plaintext,
                                                         std::string_view associated) {
  return rux::seal_secret(sealer.key(), sealer.random(), plaintext, associated);
}

std::expected<std::string, std::string_view> open_sealed(const Sealer& sealer, std::string_view sealed,
                                                         std::string_view associated) {
  return rux::open_sealed(sealer.key(), sealed, associated);
}

std::string placeholder_id(const Sealer& installation, std::string_view scope, ChatPlatform platform,
                           std::string_view first, std::string_view second) {
  std::string message(kPlaceholderLabel);
  message += '\n';
  message += scope;
  message += '\n';
  message += enum_text(platform);
  message += ':';
  message += first;
  message += ':';
  message += second;
  const auto& k = installation.keyed_id_key();
  const Sha256Digest mac = hmac_sha256(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()), message);
  Uuid id;
  std::copy_n(mac.begin(), id.bytes.size(), id.bytes.begin());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id.to_string();
}

std::string write_email_job_payload(const EmailJobPayload& payload) {
  std::string out = "{\"template\":";
  append_json_string(out, payload.template_key);
  out += ",\"locale\":";
  append_json_string(out, payload.locale);
  out += ",\"to\":";
  append_json_string(out, payload.to);
  out += ",\"recipient_name\":";
  if (payload.recipient_name) {
    append_json_string(out, *payload.recipient_name);
  } else {
    out += "null";
  }
  out += ",\"organisation_id\":";
  append_json_string(out, payload.organisation_id);
  out += ",\"vars\":{";
  bool first = true;
  for (const auto& [name, value] : payload.vars) {
    if (!std::exchange(first, false)) out += ',';
    append_json_string(out, name);
    out += ':';
    append_json_string(out, value);
  }
  out += "},\"dates\":{";
  first = true;
  for (const auto& [name, at] : payload.dates) {
    if (!std::exchange(first, false)) out += ',';
    append_json_string(out, name);
    out += ":\"";
    append_rfc3339(out, at);
    out += '"';
  }
  out += '}';
  if (payload.time_zone) {
    out += ",\"time_zone\":";
    append_json_string(out, *payload.time_zone);
  }
  out += '}';
  return out;
}

Result<OutboxEvent> seal_email_payload(const Sealer& installation, std::string_view email_id,
                                       const EmailEventContext& context, std::string_view template_key,
                                       const EmailJobPayload& payload) {
  return events::build_email_requested(*context.stamper, installation, context.actor_user_id, context.organisation_id,
                                       context.workspace_id, email_id, template_key, write_email_job_payload(payload));
}

}  // namespace rux::vault
