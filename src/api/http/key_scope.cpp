#include "api/http/key_scope.hpp"

#include <algorithm>

#include <boost/json/value.hpp>

#include "api/http/route.hpp"

namespace rux::http {
namespace {

AppError insufficient_scope(std::string_view message) { return AppError::make(403, "insufficient_scope", message); }

std::string_view resource_of(std::string_view name) { return name.substr(0, name.find(':')); }
std::string_view access_of(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(colon + 1);
}

}  // namespace

std::optional<ApiScope> api_scope_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kApiScopeNames.size(); ++i)
    if (kApiScopeNames[i] == name) return static_cast<ApiScope>(i);
  return std::nullopt;
}

std::optional<EndpointScope> parse_endpoint_scope(std::string_view key_scope) {
  using K = EndpointScope::Kind;
  if (key_scope == "public") return EndpointScope{K::Public};
  if (key_scope == "any_key") return EndpointScope{K::AnyKey};
  if (key_scope == "scim") return EndpointScope{K::Scim};
  if (key_scope == "app_token_only") return EndpointScope{K::AppTokenOnly};
  if (key_scope == "people_only") return EndpointScope{K::PeopleOnly};
  if (auto scope = api_scope_from_name(key_scope)) return EndpointScope{K::Scope, *scope};
  return std::nullopt;
}

std::optional<EndpointScope> endpoint_scope(const Request& request) {
  if (request.route == nullptr) return std::nullopt;
  return request.route->key_scope;
}

Result<void> check_key_scope(std::optional<EndpointScope> requirement, std::span<const ApiScope> held) {
  using K = EndpointScope::Kind;
  if (!requirement || requirement->kind == K::PeopleOnly || requirement->kind == K::AppTokenOnly)
    return std::unexpected(insufficient_scope("API keys can't use this endpoint"));
  if (requirement->kind == K::Public || requirement->kind == K::AnyKey) return {};
  if (requirement->kind == K::Scim) return std::unexpected(insufficient_scope("only SCIM tokens can use SCIM"));

  const std::string_view required = api_scope_name(requirement->scope);
  const bool granted = std::any_of(held.begin(), held.end(), [&](ApiScope s) {
    const std::string_view name = api_scope_name(s);
    if (name == required) return true;
    return access_of(required) == "read" && access_of(name) == "write" && resource_of(name) == resource_of(required);
  });
  if (granted) return {};
  boost::json::object details;
  details["required_scope"] = required;
  return std::unexpected(insufficient_scope("this API key lacks the " + std::string(required) + " scope")
                             .with_details(std::move(details)));
}

}  // namespace rux::http
