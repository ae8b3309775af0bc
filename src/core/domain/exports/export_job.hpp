// The `gdpr.export` job: one attempt turns a queued export into a stored archive.
//
//   load the export (none: not_found) -> already ready: done, nothing written
//   -> running -> progress {"stage":"collecting"}
//   -> the archive streamed into the blob store under
//      exports/orgs/<organisation>/<export>.zip (failure: the blob deleted; on the last
//      attempt the export becomes failed)
//   -> ready for 7 days, with its DataExportCompleted event and the requester's
//      data-export-ready e-mail in one write -> {"size_bytes": N}
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/jobs/job_context.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_payloads.hpp"

namespace rux {
struct AppState;
}

namespace rux::exports {

[[nodiscard]] std::string export_object_key(std::string_view organisation_id, std::string_view export_id);

// One attempt. `contact` is the data-protection contact the README names, if any.
[[nodiscard]] jobs::RunOutcome run_export_attempt(const std::shared_ptr<AppState>& state, jobs::JobContext& context,
                                                  const jobs::ExportPayload& payload,
                                                  const std::optional<std::string>& contact);

// The job body for the job registry; it works on the attempt's application state.
[[nodiscard]] jobs::PayloadJobHandler<jobs::ExportPayload>::Body export_job_body(
    std::optional<std::string> contact = std::nullopt);

}  // namespace rux::exports
