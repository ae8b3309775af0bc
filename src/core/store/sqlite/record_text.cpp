#include "core/store/sqlite/record_text.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::store::sqlite::EntryPlacement)

namespace rux::store::sqlite {

void append_outbox_event_json(std::string& out, const OutboxEvent& event) { append_record(out, event); }

std::string login_attempts_json(std::span<const Timestamp> attempts) {
  std::string out = "[";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i != 0) out += ',';
    codec::write_value(out, attempts[i]);
  }
  out += ']';
  return out;
}

std::expected<std::vector<Timestamp>, std::string> read_login_attempts_json(std::string_view body) {
  auto attempts = read_record<std::vector<Timestamp>>(body);
  if (attempts) return std::move(*attempts);
  if (attempts.error().kind == ReadErrorKind::Syntax) return std::unexpected(std::move(attempts.error().message));
  return std::vector<Timestamp>{};
}

std::optional<EntryPlacement> read_entry_placement(std::string_view body) {
  // A trimmed-down reading of a whole entry body: only an object form counts.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return std::nullopt;
  auto placement = read_record<EntryPlacement>(body);
  if (!placement) return std::nullopt;
  return std::move(*placement);
}

}  // namespace rux::store::sqlite
