// The records of share links: a link, an organisation's share-link settings and the
// share space made for an app link. Held in memory only, so they have no stored JSON
// form.
#pragma once

#include <optional>
#include <string>

#include "base/time.hpp"

namespace rux {

struct ShareLinkRecord {
  std::string id;
  std::string organisation_id;
  std::string workspace_id;
  // SHA-256 of the link's token as 64 lower-case hex digits; a visitor's token is
  // looked up by the same digest.
  std::string token_key;
  std::string created_by;
  Timestamp created_at;
  std::optional<Timestamp> revoked_at;
  // Why the link was stopped when something other than its maker stopped it
  // ("creator_lost_access", ...); none while live or when revoked by hand.
  std::optional<std::string> revoked_reason;

  friend bool operator==(const ShareLinkRecord&, const ShareLinkRecord&) = default;
};

struct ShareLinkSettings {
  bool allow_external = true;
  bool require_password = false;

  friend bool operator==(const ShareLinkSettings&, const ShareLinkSettings&) = default;
};

struct ShareSpaceRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string link_id;  // the app link it was made for
  Timestamp created_at;

  friend bool operator==(const ShareSpaceRecord&, const ShareSpaceRecord&) = default;
};

}  // namespace rux
