// The archive of one personal-data export, produced member by member.
//
// `ExportArchiveBody` is a blob body: each pull builds the next member (a conversation
// at a time for the conversations) and hands out the ZIP bytes the writer made of it, so
// the blob store takes the archive while it is built and only one member is ever held
// in memory. The builder only reads the store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "core/blob/blob_store.hpp"
#include "records/audit_export_records.hpp"

namespace boost::json {
class value;
}

namespace rux {
struct AppState;
}

namespace rux::exports {

// The pretty JSON bytes of a member: keys in byte order, two-space indent.
[[nodiscard]] std::string export_json_bytes(const boost::json::value& value);

// The first failure of a build, kept apart from the blob store's wording of it.
struct BuildOutcome {
  std::optional<std::string> error;
};

// A body that builds the archive of `record` as it is pulled; a failure ends the body
// with an error chunk and is also left in `outcome`.
[[nodiscard]] blob::BlobBodyPtr export_archive_body(std::shared_ptr<const AppState> state, DataExportRecord record,
                                                    std::optional<std::string> contact,
                                                    std::shared_ptr<BuildOutcome> outcome);

}  // namespace rux::exports
