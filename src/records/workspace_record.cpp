#include "records/workspace_record.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::WorkspaceDeletion)
RUX_RECORD_CODEC(rux::WorkspaceRecord)

namespace rux {

std::vector<WorkspaceRecord> organisation_workspaces(const WorkspaceTable& table, std::string_view organisation_id) {
  std::vector<WorkspaceRecord> out;
  // The organisation's keys are contiguous and start at (organisation_id, "").
  for (auto it = table.lower_bound({std::string(organisation_id), std::string()});
       it != table.end() && it->first.first == organisation_id; ++it)
    out.push_back(it->second);
  return out;
}

}  // namespace rux
