// audit_record_of: the audit entry an event leaves, derived from the encoded event
// alone. The envelope says who acted, when and in which space; the kind of event says
// what kind of thing was acted on and which of its text fields names it. Kinds that
// are routine (sign-ins, edits, messages) leave no entry, nor does an envelope that
// doesn't decode or carries no event.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "proto/outbox_event.hpp"
#include "records/audit_export_records.hpp"

namespace rux::events {

// `now` stands in for an envelope without a usable occurred_at; the entry is kept for
// `retention_seconds`.
[[nodiscard]] std::optional<AuditRecord> audit_record_of(const OutboxEvent& event, std::uint64_t retention_seconds,
                                                         rux::Timestamp now);

// The event kinds that leave an entry but name no event of this build: empty unless a
// kind was misspelt. For the tests.
[[nodiscard]] std::vector<std::string_view> unknown_audited_kinds();

}  // namespace rux::events
