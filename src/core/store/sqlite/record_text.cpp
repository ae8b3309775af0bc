#include "core/store/sqlite/record_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>

namespace rux::store::sqlite {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms, exact over the whole range of int64 days that matters here).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

void append_digits(std::string& out, std::uint64_t value, int width) {
  char buffer[20];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(width));
}

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Reads `width` decimal digits at `pos`, advancing it.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& pos, int width) {
  if (pos + static_cast<std::size_t>(width) > text.size()) return std::nullopt;
  unsigned value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[pos++];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool expect_char(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

void append_time_text(std::string& out, Timestamp t) {
  std::int64_t days = t.seconds / kSecondsPerDay;
  std::int64_t second_of_day = t.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    append_integer(out, date.year);  // outside RFC 3339; written rather than lost
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(second_of_day % 60), 2);
  if (t.nanos != 0) {
    out += '.';
    if (t.nanos % 1'000'000 == 0) {
      append_digits(out, t.nanos / 1'000'000, 3);
    } else if (t.nanos % 1'000 == 0) {
      append_digits(out, t.nanos / 1'000, 6);
    } else {
      append_digits(out, t.nanos, 9);
    }
  }
  out += 'Z';
}

std::optional<Timestamp> parse_time_text(std::string_view text) {
  std::size_t pos = 0;
  const auto year = read_digits(text, pos, 4);
  if (!year || !expect_char(text, pos, '-')) return std::nullopt;
  const auto month = read_digits(text, pos, 2);
  if (!month || *month < 1 || *month > 12 || !expect_char(text, pos, '-')) return std::nullopt;
  const auto day = read_digits(text, pos, 2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  const auto hour = read_digits(text, pos, 2);
  if (!hour || *hour > 23 || !expect_char(text, pos, ':')) return std::nullopt;
  const auto minute = read_digits(text, pos, 2);
  if (!minute || *minute > 59 || !expect_char(text, pos, ':')) return std::nullopt;
  const auto second = read_digits(text, pos, 2);
  if (!second || *second > 59) return std::nullopt;

  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }

  std::int64_t offset_seconds = 0;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z" || equals_ignoring_ascii_case(zone, "UTC")) {
    offset_seconds = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    std::size_t at = 1;
    const auto oh = read_digits(zone, at, 2);
    ++at;
    const auto om = read_digits(zone, at, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset_seconds = (zone[0] == '+' ? 1 : -1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }

  const std::int64_t seconds = days_from_civil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 +
                               *minute * 60 + *second - offset_seconds;
  return Timestamp{seconds, nanos};
}

void append_outbox_event_json(std::string& out, const OutboxEvent& event) {
  out += "{\"id\":";
  append_json_string(out, event.id);
  out += ",\"shard\":";
  append_integer(out, event.shard);
  out += ",\"subject\":";
  append_json_string(out, event.subject);
  out += ",\"organisation_id\":";
  append_json_string(out, event.organisation_id);
  out += ",\"payload\":[";
  for (std::size_t i = 0; i < event.payload.size(); ++i) {
    if (i != 0) out += ',';
    append_integer(out, event.payload[i]);
  }
  out += "],\"created_at\":\"";
  append_time_text(out, event.created_at);
  out += "\",\"email\":";
  if (event.email) {
    out += "{\"id\":";
    append_json_string(out, event.email->id);
    out += ",\"sealed\":";
    append_json_string(out, event.email->sealed);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
}

std::string login_attempts_json(std::span<const Timestamp> attempts) {
  std::string out = "[";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i != 0) out += ',';
    out += '"';
    append_time_text(out, attempts[i]);
    out += '"';
  }
  out += ']';
  return out;
}

std::expected<std::vector<Timestamp>, std::string> read_login_attempts_json(std::string_view body) {
  boost::system::error_code ec;
  const boost::json::value value = boost::json::parse(body, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<Timestamp> attempts;
  const auto* array = value.if_array();
  if (array == nullptr) return attempts;
  attempts.reserve(array->size());
  for (const auto& item : *array) {
    const auto* text = item.if_string();
    const auto instant = text != nullptr ? parse_time_text(*text) : std::nullopt;
    if (!instant) return std::vector<Timestamp>{};
    attempts.push_back(*instant);
  }
  return attempts;
}

std::optional<EntryPlacement> read_entry_placement(std::string_view body) {
  boost::system::error_code ec;
  const boost::json::value value = boost::json::parse(body, ec);
  const auto* object = ec ? nullptr : value.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* parent = object->if_contains("parent_id");
  const auto* name = object->if_contains("name");
  if (parent == nullptr || name == nullptr || !parent->is_string() || !name->is_string()) return std::nullopt;
  return EntryPlacement{std::string(parent->get_string()), std::string(name->get_string())};
}

}  // namespace rux::store::sqlite
