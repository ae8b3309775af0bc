#include "core/agent/model/base_url.hpp"

#include <boost/url/parse.hpp>

#include "base/ascii.hpp"
#include "base/unicode_text.hpp"

namespace rux {

std::optional<std::string> normalise_base_url(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (t.ends_with('/')) t.remove_suffix(1);
  const auto url = boost::urls::parse_absolute_uri(t);
  if (!url) return std::nullopt;
  const std::string scheme = ascii_lowercase(url->scheme());
  const std::string host = ascii_lowercase(url->encoded_host());
  if (host.empty()) return std::nullopt;
  if (scheme == "https") {
    // any host
  } else if (scheme == "http") {
    if (host != "localhost" && host != "127.0.0.1") return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (url->has_userinfo() || url->has_query() || url->has_fragment()) return std::nullopt;
  return std::string(t);
}

}  // namespace rux
