// Redaction of provider error texts. A model provider's error often quotes what it was
// sent: parts of the prompt, names, addresses, numbers. Before such a text becomes part
// of an error stored with a turn, shown to people or recorded, `redact_for_telemetry`
// rewrites it so that identifiers useful for diagnosis (model names, request ids, error
// codes) survive, while quoted content, e-mail addresses, the host part of IP addresses
// and long digit runs do not.
//
// Five passes over the text's characters, each reading the one before: quoted and
// bracketed segments, e-mail addresses, IPv4, IPv6, long numbers; then a cap of 400
// characters. A pure function; it never fails.
#pragma once

#include <string>
#include <string_view>

namespace rux {

[[nodiscard]] std::string redact_for_telemetry(std::string_view text);

}  // namespace rux
