#include "records/enums.hpp"

#include "base/record_codec_impl.hpp"

namespace rux::codec {

bool Codec<AppApprovalPolicy>::read(Reader& r, AppApprovalPolicy& out) {
  std::string_view text;
  if (!read_str(r.pull, "a string", text)) return false;
  out = text == "workspace_admins" ? AppApprovalPolicy::WorkspaceAdmins : AppApprovalPolicy::OrgAdmins;
  return true;
}

void Codec<AppApprovalPolicy>::write(std::string& out, AppApprovalPolicy v) {
  out += '"';
  out += enum_text(v);
  out += '"';
}

}  // namespace rux::codec
