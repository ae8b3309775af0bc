// The local settings file `settings.json` (the provider and its base URL) and the three
// commands that read and change it and the provider key: `local_settings_get`,
// `local_settings_set`, `local_provider_key_set`. Each answers the provider status:
//
//   {"provider":"anthropic","base_url":...,"default_base_url":...,
//    "key":{"set":bool,"last4":text|null},"keychain_available":bool}
//
// The file is written as
//   {
//     "provider": "anthropic",
//     "base_url": "<url>"
//   }
// with no line break at its end. A file that does not read, or holds a URL the rule
// refuses, leaves the default endpoint in force and is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace rux::local {

struct Local;
struct CommandCall;

// The effective base URL; never fails.
[[nodiscard]] std::string load_base_url(const Local& local);
// The settings file's text for a normalised base URL.
[[nodiscard]] std::string settings_file_text(std::string_view base_url);
// The provider status, as JSON text.
[[nodiscard]] std::string provider_status(const Local& local);

// Commands; each runs on the calling thread (short file and store operations).
void local_settings_get(Local& local, CommandCall& call);
void local_settings_set(Local& local, CommandCall& call);
void local_provider_key_set(Local& local, CommandCall& call);

}  // namespace rux::local
