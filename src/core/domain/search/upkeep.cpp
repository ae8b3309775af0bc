#include "core/domain/search/upkeep.hpp"

#include "core/app_state.hpp"
#include "core/domain/search/documents.hpp"
#include "core/domain/search/rebuild.hpp"
#include "core/domain/search/text_extraction.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::fulltext {
namespace {

// The files whose served version the event may have changed.
Result<std::vector<std::string>> affected_files(const AppState& state, const events::EventEnvelope& envelope) {
  const events::Payload& p = envelope.payload;
  if (const auto* e = p.get<events::FileVersionCreated>()) return std::vector<std::string>{e->file_id};
  if (const auto* e = p.get<events::FileRestored>()) return std::vector<std::string>{e->file_id};
  if (const auto* e = p.get<events::FileVersionScanned>(); e && e->scan_status == "clean")
    return std::vector<std::string>{e->file_id};
  if (const auto* e = p.get<events::FolderRestored>()) {
    auto entries = collect_folder_subtree(state, envelope.organisation_id, envelope.workspace_id, e->folder_id);
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::vector<std::string> files;
    for (const index::SubtreeEntry& entry : *entries)
      if (!entry.is_folder) files.push_back(entry.id);
    return files;
  }
  return std::vector<std::string>{};
}

Result<void> apply(const AppState& state, const events::EventEnvelope& envelope) {
  if (state.text_extractor) {
    auto files = affected_files(state, envelope);
    if (!files) return std::unexpected(std::move(files.error()));
    for (const std::string& file_id : *files) {
      auto needed = version_needs_text_extraction(state, envelope.organisation_id, envelope.workspace_id, file_id);
      if (!needed) return std::unexpected(std::move(needed.error()));
      if (!*needed) continue;
      if (auto extracted = local_text_extract(state, **needed); !extracted) return extracted;
    }
  }
  return search_index_apply_event(state, envelope);
}

}  // namespace

std::expected<void, std::string> SearchIndexConsumer::consume(const OutboxEvent& event) {
  if (!state_->search_indexes) return {};
  auto envelope = events::EventEnvelope::decode(event.payload);
  if (!envelope) return std::unexpected(std::string("the event does not decode"));
  if (auto done = apply(*state_, *envelope); !done) {
    mark_index_stale(*state_->search_indexes);
    return std::unexpected(done.error().message);
  }
  return {};
}

}  // namespace rux::fulltext
