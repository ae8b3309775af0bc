// The model provider's base URL as the owner may set it: the default public endpoint, or
// another endpoint of the same provider (a proxy on this machine, say). The one rule that
// accepts or refuses such a URL, used by the local settings and by the model client,
// which sends the owner's key to no other kind of address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rux {

// The provider's public Messages endpoint: https, no path.
inline constexpr std::string_view kDefaultModelBaseUrl = "https://api.anthropic.com";

// The text trimmed of white space and of every trailing "/", when it is an absolute URL
// with the scheme https and a host, or http to exactly localhost or 127.0.0.1 (any port),
// without user name, password, query or fragment. A path is allowed. The trimmed text is
// answered as written, not as a parser would re-write it. Nothing for any other text.
[[nodiscard]] std::optional<std::string> normalise_base_url(std::string_view text);

}  // namespace rux
