#include "core/integrations/platform_signing_key.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace rux {

std::optional<PlatformSigningKey> read_platform_signing_key(const boost::json::value& entry) {
  const boost::json::object* object = entry.if_object();
  if (object == nullptr) return std::nullopt;
  auto jwk = read_jwk(entry);
  if (!jwk || !jwk->kid) return std::nullopt;
  PlatformSigningKey key{std::move(*jwk->kid), {}, std::move(jwk->key)};
  if (const boost::json::value* endorsements = object->if_contains("endorsements"); endorsements && endorsements->is_array())
    key.endorsements = string_entries(endorsements->get_array());
  return key;
}

std::vector<std::string> string_entries(const boost::json::array& array) {
  std::vector<std::string> out;
  for (const auto& element : array)
    if (element.is_string()) out.emplace_back(element.get_string());
  return out;
}

}  // namespace rux
