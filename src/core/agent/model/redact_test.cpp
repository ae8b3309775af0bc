#include "core/agent/model/redact.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(RedactForTelemetry, Passes) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      // quoted and bracketed segments
      {R"(model "claude-sonnet-4-5" not found)", R"(model "claude-sonnet-4-5" not found)"},
      {R"(field "messages" is required)", R"(field "[redacted]" is required)"},
      {R"(you said "please summarise my notes")", R"(you said "[redacted]")"},
      {R"(id "req_1:abc" bad)", R"(id "[redacted]" bad)"},
      {R"(x "a1-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" y)", R"(x "[redacted]" y)"},
      {R"(empty "" quotes)", R"(empty "[redacted]" quotes)"},
      {"don't stop, l'avion", "don't stop, l'avion"},
      {"the users' files are big", "the users'[redacted]"},
      {R"(say "a\" b" now)", R"(say "[redacted]" now)"},
      {R"(say "a\\" b)", R"(say "[redacted]" b)"},
      {"list [a [b c] d] end", "list [[redacted]] end"},
      {"\u201Cquoted words\u201D", "\u201C[redacted]\u201D"},
      // e-mail addresses
      {"write to jane.doe+x@example.co.uk.", "write to [email]."},
      {"user@localhost stays", "user@localhost stays"},
      {"@example.com stays", "@example.com stays"},
      // IPv4
      {"from 10.0.0.5", "from 10.0.0.0"},
      {"from 10.0.0.5.", "from 10.0.0.0."},
      {"1.2.3 and 999.1.1.1", "1.2.3 and 999.1.1.1"},
      {"192.168.10.77:8080", "192.168.10.0:8080"},
      // IPv6
      {"host 2001:db8:85a3::8a2e:370:7334 down", "host 2001:db8:85a3::/48 down"},
      {"at 12:30:45", "at 12:30:45"},
      // long numbers
      {"call +1 (555) 123-4567 now", "call +[number] now"},
      {"code 12345 stays", "code 12345 stays"},
      {"ref abc123456 and x_123456", "ref abc123456 and x_123456"},
      {"on 2026-01-15", "on [number]"},
      {"order 1234567890", "order [number]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_for_telemetry(c.in), c.out) << c.in;
}

TEST(RedactForTelemetry, CapsAtFourHundredCharacters) {
  const std::string exact(400, 'a');
  EXPECT_EQ(redact_for_telemetry(exact), exact);
  std::string longer(400, 'a');
  longer += "\u00e9";
  EXPECT_EQ(redact_for_telemetry(longer), exact + "\u2026");
  // Characters, not bytes: 400 two-byte characters stay whole.
  std::string accented;
  for (int i = 0; i < 400; ++i) accented += "\u00e9";
  EXPECT_EQ(redact_for_telemetry(accented), accented);
}

}  // namespace
}  // namespace rux
