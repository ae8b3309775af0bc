// The path of the routes under /v1/organisations/{organisation_id}. Its codec is
// instantiated once, in organisations.cpp.
#pragma once

#include <string>

#include "base/record_codec.hpp"

namespace rux::http {

struct OrganisationPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<OrganisationPath>) {
  return codec::record("OrganisationPath", codec::field("organisation_id", &OrganisationPath::organisation_id));
}

}  // namespace rux::http
