#include "api/http/request.hpp"

namespace rux::http {

std::shared_ptr<Request> Request::make(std::string method, std::string_view target) {
  auto r = std::make_shared<Request>();
  r->method = std::move(method);
  const auto q = target.find('?');
  r->path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r->query = std::string(target.substr(q + 1));
  return r;
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& p : params)
    if (p.name == name) return std::string_view(p.value);
  return std::nullopt;
}

std::optional<std::string_view> Request::raw_param(std::string_view name) const {
  for (const auto& p : params)
    if (p.name == name) return std::string_view(p.raw);
  return std::nullopt;
}

}  // namespace rux::http
