#include "records/export_sections.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"
#include "records/testing/stored_texts_values.hpp"

namespace rux {
namespace {

constexpr Timestamp kAt{1714555800, 0};

TEST(ExportSections, OnlyTheSubjectsMountsAndTriggersInInputOrder) {
  std::vector<MountExportSource> mounts = {
      {"m-1", "ws-1", "google", "Team Drive", kAt, "u-1"},
      {"m-2", "ws-1", "microsoft", "Other's", kAt, "u-2"},
      {"m-3", "ws-2", "fake", "Nobody's", kAt, std::nullopt},
      {"m-4", "ws-3", "microsoft", "Mine too", Timestamp{1714555800, 500'000'000}, "u-1"},
      {"m-5", "ws-3", "google", "Prefix", kAt, "u-10"},
  };
  EXPECT_EQ(to_json_text(export_drive_mounts(std::move(mounts), "u-1")),
            R"([{"created_at":"2024-05-01T09:30:00Z","drive_name":"Team Drive","mount_id":"m-1","provider":"google",)"
            R"("workspace_id":"ws-1"},{"created_at":"2024-05-01T09:30:00.500Z","drive_name":"Mine too","mount_id":"m-4",)"
            R"("provider":"microsoft","workspace_id":"ws-3"}])");

  std::vector<TriggerExportSource> triggers = {
      {"t-1", "ws-1", "wf-1", "record", true, kAt, "u-1"},
      {"t-2", "ws-1", "wf-1", "schedule", false, kAt, "U-1"},
      {"t-3", "ws-1", "wf-2", "manual", false, kAt, "u-1"},
  };
  EXPECT_EQ(to_json_text(export_triggers(std::move(triggers), "u-1")),
            R"([{"created_at":"2024-05-01T09:30:00Z","id":"t-1","kind":"record","status":"paused","workflow_id":"wf-1",)"
            R"("workspace_id":"ws-1"},{"created_at":"2024-05-01T09:30:00Z","id":"t-3","kind":"manual","status":"active",)"
            R"("workflow_id":"wf-2","workspace_id":"ws-1"}])");
  EXPECT_EQ(to_json_text(export_triggers({}, "u-1")), "[]");
}

TEST(ExportSections, IdentitiesAndKeysAsArraysOfTheirItems) {
  const auto full = read_record<ServiceIdentityExport>(testing::values::kIdentityFull);
  const auto bare = read_record<ServiceIdentityExport>(testing::values::kIdentityBare);
  ASSERT_TRUE(full && bare);
  const ServiceIdentityExport identities[] = {*bare, *full};
  EXPECT_EQ(to_json_text(service_identities_value(identities)),
            "[" + testing::values::kIdentityBare + "," + testing::values::kIdentityFull + "]");

  const auto key = read_record<ApiKeyExport>(testing::values::kApiKeyBare);
  ASSERT_TRUE(key);
  EXPECT_EQ(to_json_text(api_keys_value(std::span(&*key, 1))), "[" + testing::values::kApiKeyBare + "]");
  EXPECT_EQ(to_json_text(api_keys_value({})), "[]");
}

}  // namespace
}  // namespace rux
