#include "base/time_text.hpp"

#include <cstdint>
#include <optional>

#include "base/unicode_text.hpp"

namespace rux {

// Howard Hinnant's civil-calendar algorithms, exact for every year.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

namespace {

void append_digits(std::string& out, std::uint64_t value, int width) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int k = n; k < width; ++k) out += '0';
  while (n > 0) out += buf[--n];
}

constexpr std::int64_t kSecondsPerDay = 86'400;

}  // namespace

void append_rfc3339(std::string& out, Timestamp t) {
  std::int64_t days = t.seconds / kSecondsPerDay;
  std::int64_t secs = t.seconds % kSecondsPerDay;
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    out += date.year < 0 ? '-' : '+';
    append_digits(out, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, static_cast<std::uint64_t>(secs / 3600), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(secs / 60 % 60), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(secs % 60), 2);
  // The fewest of 3, 6 or 9 fraction digits that show the instant exactly.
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

std::string format_rfc3339(Timestamp t) {
  std::string out;
  out.reserve(30);
  append_rfc3339(out, t);
  return out;
}

namespace {

constexpr std::string_view kOutOfRange = "input is out of range";

// The span of instants a text may give: from the start of the first year to the end of
// the last. It is checked on the instant, after the offset, so that every instant read
// is written in a form that reads back.
constexpr std::int64_t kFirstYear = -262'143;
constexpr std::int64_t kLastYear = 262'142;
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

// The field reader of the relaxed form: whitespace before each part is allowed, every
// field takes between `min` and `max` digits.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view s) : s_(s) {}

  std::string_view error;
  std::string_view rest() const { return s_; }
  void skip_space() { s_ = trim_white_space_start(s_); }

  bool number(std::size_t min, std::size_t max, std::int64_t& out) {
    if (s_.size() < min) return fail(kTooShort);
    std::int64_t n = 0;
    std::size_t i = 0;
    for (; i < s_.size() && i < max; ++i) {
      const char c = s_[i];
      if (c < '0' || c > '9') {
        if (i < min) return fail(kInvalid);
        break;
      }
      if (n > (INT64_MAX - (c - '0')) / 10) return fail(kOutOfRange);
      n = n * 10 + (c - '0');
    }
    s_.remove_prefix(i);
    out = n;
    return true;
  }
  // A field of up to `width` digits, within [lo, hi].
  bool field(std::size_t width, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    skip_space();
    if (!number(1, width, out)) return false;
    if (out < lo || out > hi) return fail(kOutOfRange);
    return true;
  }
  bool literal(char c) {
    skip_space();
    if (s_.empty()) return fail(kTooShort);
    if (s_.front() != c) return fail(kInvalid);
    s_.remove_prefix(1);
    return true;
  }
  bool year(std::int64_t& out) {
    skip_space();
    if (!s_.empty() && (s_.front() == '-' || s_.front() == '+')) {
      const bool negative = s_.front() == '-';
      s_.remove_prefix(1);
      if (!number(1, SIZE_MAX, out)) return false;
      if (negative) out = -out;
    } else if (!number(1, 4, out)) {
      return false;
    }
    // No offset brings a year further out than this back into the span (checked on the
    // instant); the bound keeps the day arithmetic small.
    if (out < kFirstYear - 1 || out > kLastYear + 1) return fail(kOutOfRange);
    return true;
  }
  bool fraction(std::int64_t& nanos) {
    nanos = 0;
    if (s_.empty() || s_.front() != '.') return true;
    s_.remove_prefix(1);
    const std::size_t before = s_.size();
    if (!number(1, 9, nanos)) return false;
    static constexpr std::int64_t kScale[] = {0, 100'000'000, 10'000'000, 1'000'000, 100'000,
                                               10'000, 1'000, 100, 10, 1};
    nanos *= kScale[before - s_.size()];
    while (!s_.empty() && s_.front() >= '0' && s_.front() <= '9') s_.remove_prefix(1);
    return true;
  }
  bool offset(std::int64_t& seconds) {
    skip_space();
    if (s_.size() >= 3) {
      auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
      if (lower(s_[0]) == 'u' && lower(s_[1]) == 't' && lower(s_[2]) == 'c') {
        s_.remove_prefix(3);
        seconds = 0;
        return true;
      }
    }
    if (!s_.empty() && (s_.front() == 'Z' || s_.front() == 'z')) {
      s_.remove_prefix(1);
      seconds = 0;
      return true;
    }
    bool negative;
    if (s_.empty()) return fail(kTooShort);
    if (s_.front() == '+' || s_.front() == '-') {
      negative = s_.front() == '-';
      s_.remove_prefix(1);
    } else if (s_.starts_with("\u2212")) {  // MINUS SIGN
      negative = true;
      s_.remove_prefix(3);
    } else {
      return fail(kInvalid);
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s_.size() < 2) return fail(kTooShort);
    if (!digit(s_[0]) || !digit(s_[1])) return fail(kInvalid);
    const int hours = (s_[0] - '0') * 10 + (s_[1] - '0');
    s_.remove_prefix(2);
    // Any run of colons and white space may separate hours from minutes.
    for (;;) {
      if (!s_.empty() && s_.front() == ':') {
        s_.remove_prefix(1);
        continue;
      }
      std::size_t len;
      if (!s_.empty() && is_unicode_white_space(utf8_char_at(s_, 0, len))) {
        s_.remove_prefix(len);
        continue;
      }
      break;
    }
    if (s_.size() < 2) return fail(kTooShort);
    if (!digit(s_[1]) || !digit(s_[0])) return fail(kInvalid);
    if (s_[0] > '5') return fail(kOutOfRange);
    const int minutes = (s_[0] - '0') * 10 + (s_[1] - '0');
    s_.remove_prefix(2);
    seconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
  }

 private:
  bool fail(std::string_view e) {
    error = e;
    return false;
  }
  std::string_view s_;
};

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

[[gnu::always_inline]] inline bool read_digits(std::string_view t, std::size_t from, std::size_t to, std::int64_t& out) {
  std::int64_t v = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  out = v;
  return true;
}

// The form every writer produces ("2024-05-01T09:30:00.250Z"), read without the
// general scanner: this is what nearly every stored time looks like. Anything else,
// including an out-of-range field, goes the general way for its failure text.
std::optional<Timestamp> parse_canonical(std::string_view t) {
  const std::size_t n = t.size();
  if (n != 20 && n != 24 && n != 27 && n != 30) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[n - 1] != 'Z') return std::nullopt;
  if (n > 20 && t[19] != '.') return std::nullopt;
  auto num = [&](std::size_t from, std::size_t to, std::int64_t& out) { return read_digits(t, from, to, out); };
  std::int64_t year, month, day, hour, minute, second, frac = 0;
  if (!num(0, 4, year) || !num(5, 7, month) || !num(8, 10, day) || !num(11, 13, hour) || !num(14, 16, minute) ||
      !num(17, 19, second) || (n > 20 && !num(20, n - 1, frac)))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  static constexpr std::int64_t kScale[] = {1, 0, 0, 1'000'000, 0, 0, 1'000, 0, 0, 1};
  const std::int64_t nanos = n > 20 ? frac * kScale[n - 21] : 0;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return Timestamp{days * kSecondsPerDay + hour * 3600 + minute * 60 + second, static_cast<std::uint32_t>(nanos)};
}

}  // namespace

std::expected<Timestamp, std::string_view> parse_rfc3339(std::string_view text) {
  if (auto fast = parse_canonical(text)) return *fast;
  TimeScanner s(text);
  std::int64_t year, month, day, hour, minute, second, nanos, offset;
  const bool date_ok = s.year(year) && s.literal('-') && s.field(2, 1, 12, month) && s.literal('-') &&
                       s.field(2, 1, 31, day);
  if (!date_ok) return std::unexpected(s.error);
  const std::string_view rest = s.rest();
  if (rest.empty()) return std::unexpected(kTooShort);
  if (rest.front() != 'T' && rest.front() != 't' && rest.front() != ' ') return std::unexpected(kInvalid);
  TimeScanner t(rest.substr(1));
  const bool time_ok = t.field(2, 0, 23, hour) && t.literal(':') && t.field(2, 0, 59, minute) && t.literal(':') &&
                       t.field(2, 0, 60, second) && t.fraction(nanos) && t.offset(offset);
  if (!time_ok) return std::unexpected(t.error);
  if (!trim_white_space_start(t.rest()).empty()) return std::unexpected(kTooLong);
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return std::unexpected(kOutOfRange);
  if (offset <= -86'400 || offset >= 86'400) return std::unexpected(kOutOfRange);
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
  static const std::int64_t first = days_from_civil(kFirstYear, 1, 1) * kSecondsPerDay;
  static const std::int64_t after_last = days_from_civil(kLastYear + 1, 1, 1) * kSecondsPerDay;
  if (seconds < first || seconds >= after_last) return std::unexpected(kOutOfRange);
  return Timestamp{seconds, static_cast<std::uint32_t>(nanos)};
}

}  // namespace rux
