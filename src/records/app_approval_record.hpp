// AppApprovalRecord: a person's approval of one snapshot of a space's own app, at most
// one per (organisation_id, workspace_id, app_id). Held in memory only, so it has no
// stored JSON form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"

namespace rux {

struct AppApprovalRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string app_id;
  std::string snapshot_hash;
  std::string snapshot;  // the approved snapshot as compact JSON, exactly as approved
  std::string approved_by;
  std::vector<std::string> needs_admin;
  std::optional<std::string> ask_id;
  std::optional<Timestamp> first_approved_at;  // absent: read as `approved_at`
  bool last_editor = false;
  Timestamp approved_at;

  friend bool operator==(const AppApprovalRecord&, const AppApprovalRecord&) = default;
};

}  // namespace rux
