// ModelCredentialRecord: a provider key an organisation brings, under a name agents and
// spaces refer to. Held in memory only, so it has no stored JSON form.
#pragma once

#include <string>

#include "base/time.hpp"

namespace rux {

struct ModelCredentialRecord {
  std::string id;
  std::string organisation_id;
  std::string name;  // unique within the organisation when created
  std::string provider;
  std::string sealed_secret;
  Timestamp created_at;
  Timestamp updated_at;  // updates and deletes compare it, to the nanosecond

  friend bool operator==(const ModelCredentialRecord&, const ModelCredentialRecord&) = default;
};

}  // namespace rux
