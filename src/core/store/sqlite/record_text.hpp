// The few texts the SQLite store core writes and reads itself: the outbox row's body,
// the attempt list of `login_attempts`, and the two fields of a folder or file body
// that the claim repair compares. All of them go through the record codec of base/, so
// the store writes the same JSON and time text as every other stored record.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store::sqlite {

// Appends the event's stored form (proto/outbox_event.hpp).
void append_outbox_event_json(std::string& out, const OutboxEvent& event);

// A JSON array of the instants as time texts, in the given order.
[[nodiscard]] std::string login_attempts_json(std::span<const Timestamp> attempts);

// The instants of a `login_attempts` body. Text that is not JSON fails with the
// reader's message; JSON of any shape but an array of time texts reads as no attempts.
[[nodiscard]] std::expected<std::vector<Timestamp>, std::string> read_login_attempts_json(std::string_view body);

// Where a folder or file body says its entry stands: its `parent_id` and `name`.
struct EntryPlacement {
  std::string parent_id;
  std::string name;
};
constexpr auto describe(codec::Tag<EntryPlacement>) {
  return codec::record("EntryPlacement", codec::field("parent_id", &EntryPlacement::parent_id),
                       codec::field("name", &EntryPlacement::name));
}
// None when the body is not a JSON object whose `parent_id` and `name` are texts.
[[nodiscard]] std::optional<EntryPlacement> read_entry_placement(std::string_view body);

}  // namespace rux::store::sqlite
