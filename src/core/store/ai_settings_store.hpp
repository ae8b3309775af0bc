// AiSettingsStore: each organisation's AI settings, stored whole and replaced whole.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/ai_settings_record.hpp"

namespace rux::store {

class AiSettingsStore {
 public:
  virtual ~AiSettingsStore() = default;

  // None until the first put.
  [[nodiscard]] virtual StoreResult<std::optional<AiSettingsRecord>> get_ai_settings(
      std::string_view organisation_id) = 0;
  // Replaces the organisation's settings.
  [[nodiscard]] virtual StoreResult<void> put_ai_settings(std::string_view organisation_id,
                                                          const AiSettingsRecord& settings,
                                                          std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
