#include "records/export_sections.hpp"

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"
#include "base/time_text.hpp"

RUX_RECORD_CODEC(rux::ServiceIdentityExport)
RUX_RECORD_CODEC(rux::ApiKeyExport)
RUX_RECORD_CODEC(rux::WorkspaceRef)
RUX_RECORD_CODEC(rux::CustomStatus)

namespace rux {

namespace {

bool belongs_to(const std::optional<std::string>& user_id, std::string_view subject) {
  return user_id && *user_id == subject;
}

// A described record as a JSON value, in its answer form.
template <class T>
boost::json::array records_value(std::span<const T> items) {
  boost::json::array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(boost::json::parse(write_record_sorted(item)));
  return out;
}

}  // namespace

boost::json::array export_drive_mounts(std::vector<MountExportSource> mounts, std::string_view subject) {
  boost::json::array out;
  for (MountExportSource& m : mounts) {
    if (!belongs_to(m.user_id, subject)) continue;
    out.push_back(boost::json::object{
        {"created_at", format_rfc3339(m.created_at)},
        {"drive_name", std::move(m.drive_name)},
        {"mount_id", std::move(m.mount_id)},
        {"provider", std::move(m.provider)},
        {"workspace_id", std::move(m.workspace_id)},
    });
  }
  return out;
}

boost::json::array export_triggers(std::vector<TriggerExportSource> triggers, std::string_view subject) {
  boost::json::array out;
  for (TriggerExportSource& t : triggers) {
    if (!belongs_to(t.user_id, subject)) continue;
    out.push_back(boost::json::object{
        {"created_at", format_rfc3339(t.created_at)},
        {"id", std::move(t.id)},
        {"kind", std::move(t.kind)},
        {"status", t.paused ? "paused" : "active"},
        {"workflow_id", std::move(t.workflow_id)},
        {"workspace_id", std::move(t.workspace_id)},
    });
  }
  return out;
}

boost::json::array service_identities_value(std::span<const ServiceIdentityExport> identities) {
  return records_value(identities);
}

boost::json::array api_keys_value(std::span<const ApiKeyExport> keys) { return records_value(keys); }

}  // namespace rux
