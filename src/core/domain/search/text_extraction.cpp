#include "core/domain/search/text_extraction.hpp"

#include "base/text_hash.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/content_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/store_error.hpp"
#include "extract/extract.hpp"
#include "proto/event_messages.hpp"

namespace rux::fulltext {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

bool is_office_type(std::string_view content_type) {
  return content_type == "application/vnd.openxmlformats-officedocument.wordprocessingml.document" ||
         content_type == "application/vnd.openxmlformats-officedocument.presentationml.presentation" ||
         content_type == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
}

// The file while the payload's version is still its served one.
Result<std::optional<FileRecord>> file_serving(const AppState& state, const jobs::SearchExtract& payload) {
  auto file = state.stores.content->get_file(payload.organisation_id, payload.workspace_id, payload.file_id);
  if (!file) return std::unexpected(store_failure(std::move(file.error())));
  if (!*file || (*file)->served_version_id != payload.version_id) return std::optional<FileRecord>();
  return std::move(*file);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> InProcessTextExtractor::extract(
    std::string_view content_type, std::string_view bytes) const {
  auto text = extract::extract_text(content_type, bytes);
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

bool is_search_extractable(std::string_view content_type) {
  return is_text_content_type(content_type) || is_text_extractable_type(content_type);
}

std::uint64_t extract_read_limit(std::string_view content_type) {
  return is_office_type(content_type) ? kOfficeReadLimit : kOtherReadLimit;
}

jobs::NewJob search_extract_request(const jobs::SearchExtract& payload) {
  jobs::NewJob job;
  job.job_type = std::string(kSearchExtractJob);
  job.payload = jobs::payload_value(payload);
  job.idempotency_key = "search-text:" + payload.version_id;
  job.organisation_id = payload.organisation_id;
  job.resource_id = payload.file_id;
  return job;
}

Result<std::optional<jobs::SearchExtract>> version_needs_text_extraction(const AppState& state,
                                                                        std::string_view organisation_id,
                                                                        std::string_view workspace_id,
                                                                        std::string_view file_id) {
  using Answer = std::optional<jobs::SearchExtract>;
  auto file = state.stores.content->get_file(organisation_id, workspace_id, file_id);
  if (!file) return std::unexpected(store_failure(std::move(file.error())));
  if (!*file) return Answer();
  const FileRecord& record = **file;
  if (!record.served_version_id || record.trashed_at || record.status == FileStatus::Trashed) return Answer();
  auto version = state.stores.content->get_file_version(organisation_id, file_id, record.served_version.value_or(0));
  if (!version) return std::unexpected(store_failure(std::move(version.error())));
  const std::string& content_type = *version ? (*version)->content_type : record.content_type;
  if (!is_search_extractable(content_type)) return Answer();
  auto text = state.stores.content->get_search_text(organisation_id, file_id, *record.served_version_id);
  if (!text) return std::unexpected(store_failure(std::move(text.error())));
  if (*text) return Answer();
  return Answer(jobs::SearchExtract{.organisation_id = std::string(organisation_id),
                                    .workspace_id = std::string(workspace_id),
                                    .file_id = std::string(file_id),
                                    .version_id = *record.served_version_id});
}

Result<void> queue_text_extraction(const AppState& state, std::string_view organisation_id,
                                   std::string_view workspace_id, std::string_view file_id) {
  auto needed = version_needs_text_extraction(state, organisation_id, workspace_id, file_id);
  if (!needed) return std::unexpected(std::move(needed.error()));
  if (!*needed) return {};
  if (!state.job_queue) return std::unexpected(AppError::internal());
  auto queued = state.job_queue->enqueue(search_extract_request(**needed));
  if (!queued) {
    if (queued.error().store_error) return std::unexpected(store_failure(*queued.error().store_error));
    return std::unexpected(AppError::make(500, "internal", queued.error().message));
  }
  return {};
}

Result<std::uint64_t> extract_version_text(const AppState& state, const jobs::SearchExtract& payload) {
  auto file = file_serving(state, payload);
  if (!file) return std::unexpected(std::move(file.error()));
  if (!*file) return std::uint64_t{0};
  auto version = state.stores.content->get_file_version(payload.organisation_id, payload.file_id,
                                                        (*file)->served_version.value_or(0));
  if (!version) return std::unexpected(store_failure(std::move(version.error())));
  if (!*version || (*version)->id != payload.version_id) return std::uint64_t{0};
  if (!state.blobs || !state.text_extractor) return std::unexpected(AppError::internal());
  auto content = blob::open_blob_content(*state.blobs, **version, std::nullopt);
  if (!content) return std::unexpected(AppError::make(500, "internal", content.error().text()));
  auto bytes = blob::read_body_prefix(std::move(content->body), extract_read_limit((*version)->content_type));
  if (!bytes) return std::unexpected(AppError::make(500, "internal", bytes.error()));
  auto text = state.text_extractor->extract((*version)->content_type, *bytes);
  if (!text) return std::unexpected(AppError::make(500, "internal", text.error()));
  if (!*text) return std::uint64_t{0};
  if (auto put = state.stores.content->put_search_text(payload.organisation_id, payload.file_id, payload.version_id,
                                                       **text);
      !put) {
    return std::unexpected(store_failure(std::move(put.error())));
  }
  // The version may have stopped being served while its text was read.
  auto again = file_serving(state, payload);
  if (!again) return std::unexpected(std::move(again.error()));
  if (*again) return static_cast<std::uint64_t>(count_scalars(**text));
  if (auto removed = state.stores.content->delete_search_text(payload.organisation_id, payload.file_id,
                                                              std::string_view(payload.version_id));
      !removed) {
    return std::unexpected(store_failure(std::move(removed.error())));
  }
  return std::uint64_t{0};
}

Result<void> local_text_extract(const AppState& state, const jobs::SearchExtract& payload) {
  auto chars = extract_version_text(state, payload);
  if (!chars) return std::unexpected(std::move(chars.error()));
  const OutboxEvent event = events::build_event(
      event_stamper(state), std::nullopt, payload.organisation_id, std::string_view(payload.workspace_id),
      events::Payload::file_text_extracted(
          events::FileTextExtracted{.file_id = payload.file_id, .version_id = payload.version_id, .chars = *chars}));
  if (auto appended = state.stores.outbox->append_outbox(std::span<const OutboxEvent>(&event, 1)); !appended)
    return std::unexpected(store_failure(std::move(appended.error())));
  return {};
}

jobs::PayloadJobHandler<jobs::SearchExtract>::Body search_extract_job_body() {
  return [](jobs::JobContext& context, const jobs::SearchExtract& payload) {
    if (!context.app_context) return jobs::RunOutcome::error("no application state");
    if (auto done = local_text_extract(*context.app_context, payload); !done)
      return jobs::RunOutcome::error(done.error().message);
    return jobs::RunOutcome::succeeded();
  };
}

}  // namespace rux::fulltext
