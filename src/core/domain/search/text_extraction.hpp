// Getting the text of file versions for search.
//
// Only the served version of a file (its newest clean one) is read, and only when its
// content type is text or an extractable document. The text is stored per version
// (`put_search_text`), so an older version's text simply stops being read once another
// version is served. A job of kind "search.extract" does the work in the background,
// keyed "search-text:<version id>" so that a version is queued once; the Local event
// handler does it at once for versions it has just seen served.
//
// Extraction parses untrusted bytes, so the program runs it through a `TextExtractor`
// (on the desktop, a child process with limits on its memory and CPU time): a parser
// that crashes or runs away ends that one extraction with no text, never the program.
//
// Everything here blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_payloads.hpp"

namespace rux::jobs {
class JobQueue;
struct NewJob;
}  // namespace rux::jobs

namespace rux {
struct AppState;
}

namespace rux::fulltext {

inline constexpr std::string_view kSearchExtractJob = "search.extract";
// Bytes of a version handed to the extractor: 32 MiB for the three office formats, 4 MiB
// for everything else.
inline constexpr std::uint64_t kOfficeReadLimit = 33'554'432;
inline constexpr std::uint64_t kOtherReadLimit = 4'194'304;

class TextExtractor {
 public:
  virtual ~TextExtractor() = default;
  // The text, or none when the bytes give none (unsupported, unreadable, too large,
  // empty, or the extraction crashed or ran out of time). An error only when the
  // extraction could not be attempted at all.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> extract(
      std::string_view content_type, std::string_view bytes) const = 0;
};

// Runs the extractor in this process: for tests and tools that parse trusted bytes.
class InProcessTextExtractor final : public TextExtractor {
 public:
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> extract(std::string_view content_type,
                                                                              std::string_view bytes) const override;
};

// Text types and extractable documents, compared exactly.
[[nodiscard]] bool is_search_extractable(std::string_view content_type);
[[nodiscard]] std::uint64_t extract_read_limit(std::string_view content_type);

// The job that extracts the version's text: kind, organisation, resource (the file),
// key "search-text:<version id>" and the payload; the kind's own time limit and
// attempts.
[[nodiscard]] jobs::NewJob search_extract_request(const jobs::SearchExtract& payload);

// The served version of a live file whose type is extractable and whose text is not
// stored yet, as an extraction request; otherwise none.
[[nodiscard]] Result<std::optional<jobs::SearchExtract>> version_needs_text_extraction(
    const AppState& state, std::string_view organisation_id, std::string_view workspace_id,
    std::string_view file_id);

// Queues the extraction when the file needs one (a queued job of the same version
// answers again). Fails with the store's or the queue's error.
[[nodiscard]] Result<void> queue_text_extraction(const AppState& state, std::string_view organisation_id,
                                                 std::string_view workspace_id, std::string_view file_id);

// Reads, extracts and stores the payload's version's text while that version is the
// file's served one; answers the characters stored (0: nothing stored).
[[nodiscard]] Result<std::uint64_t> extract_version_text(const AppState& state, const jobs::SearchExtract& payload);

// The job body: `extract_version_text`, then the event "file.text_extracted" with the
// characters stored, through the outbox.
[[nodiscard]] Result<void> local_text_extract(const AppState& state, const jobs::SearchExtract& payload);

// The registered body of "search.extract": `local_text_extract` on the worker's state;
// a failure is retried within the kind's attempts.
[[nodiscard]] jobs::PayloadJobHandler<jobs::SearchExtract>::Body search_extract_job_body();

}  // namespace rux::fulltext
