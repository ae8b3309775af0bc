#include "core/domain/files/local_events.hpp"

#include "core/app_state.hpp"
#include "core/domain/files/scan.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux {

std::expected<void, std::string> LocalEventHandler::consume(const OutboxEvent& event) {
  auto envelope = events::EventEnvelope::decode(event.payload);
  if (!envelope) return std::unexpected(std::string("the event does not decode"));
  const events::Payload& payload = envelope->payload;
  std::string file_id;
  std::int32_t version = 1;
  if (const auto* created = payload.get<events::FileCreated>()) {
    file_id = created->file_id;
  } else if (const auto* added = payload.get<events::FileVersionCreated>(); added && added->source != "restore") {
    file_id = added->file_id;
    version = added->version;
  } else {
    return {};
  }
  auto scanned = apply_scan_verdict(*state_, envelope->organisation_id, envelope->workspace_id, file_id, version,
                                    ScanVerdict{ScanVerdict::Kind::Clean, std::string(kLocalScanEngine), {}});
  if (!scanned) return std::unexpected(scanned.error().text());
  return {};
}

}  // namespace rux
