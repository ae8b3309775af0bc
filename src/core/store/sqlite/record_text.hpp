// The few record texts the SQLite store core writes and reads itself: the outbox row's
// body, the attempt list of `login_attempts`, and the two fields of a folder or file
// body that the claim repair compares.
//
// This is a seam: the shared record codec of base/ owns the stored JSON forms and the
// time text (RFC 3339 in UTC ending in "Z", with 0, 3, 6 or 9 fraction digits, the
// fewest that show the instant exactly). These functions keep those forms until the
// store switches to it; nothing else in the store builds or parses JSON.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store::sqlite {

// Appends the event as compact JSON, keys in the order id, shard, subject,
// organisation_id, payload (the bytes as numbers), created_at, email (null or an
// object with id and sealed).
void append_outbox_event_json(std::string& out, const OutboxEvent& event);

// A JSON array of the instants as time texts, in the given order.
[[nodiscard]] std::string login_attempts_json(std::span<const Timestamp> attempts);

// The instants of a `login_attempts` body. Text that is not JSON fails with the
// parser's message; JSON of any shape but an array of time texts reads as no attempts.
[[nodiscard]] std::expected<std::vector<Timestamp>, std::string> read_login_attempts_json(std::string_view body);

// Where a folder or file body says its entry stands: its `parent_id` and `name`.
struct EntryPlacement {
  std::string parent_id;
  std::string name;
};
// None when the body is not a JSON object whose `parent_id` and `name` are texts.
[[nodiscard]] std::optional<EntryPlacement> read_entry_placement(std::string_view body);

// The time text of an instant, and its reading (a `Z`, a numeric offset or `UTC`; a
// `T`, `t` or space between date and time). Exposed for the tests.
void append_time_text(std::string& out, Timestamp t);
[[nodiscard]] std::optional<Timestamp> parse_time_text(std::string_view text);

}  // namespace rux::store::sqlite
