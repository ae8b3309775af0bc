#include "records/audit_export_records.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

const std::string kAudit =
    R"({"organisation_id":"o1","occurred_at":"2024-05-01T09:30:00Z","event_id":"ev1","subject":"rux.events.v1.x",)"
    R"("actor_type":"anything","actor_user_id":null,"workspace_id":null,"conversation_id":null,)"
    R"("target_type":"user","target_id":"u2","envelope":[]})";

TEST(AuditRecord, EnvelopeAndRetention) {
  auto bare = read_record<AuditRecord>(kAudit);
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_TRUE(bare->retention.is_zero());
  EXPECT_EQ(write_record(*bare), replace(kAudit, "[]}", R"([],"retention":{"secs":0,"nanos":0}})"));
  struct Case {
    std::string_view from, to;
    std::string_view want;  // the retention written back, or the failure
  };
  const Case cases[] = {
      {"[]}", R"([],"retention":null})", "invalid type: null, expected struct Duration"},
      {"[]}", R"([],"retention":{"secs":1,"nanos":0,"x":1}})", "unknown field `x`, expected `secs` or `nanos`"},
      {"[]}", R"([],"retention":[90,0]})", R"({"secs":90,"nanos":0})"},
      {"[]}", R"([],"retention":{"secs":1,"nanos":1500000000}})", R"({"secs":2,"nanos":500000000})"},
      {"[]}", R"([],"retention":{"secs":18446744073709551615,"nanos":1000000000}})", "overflow deserializing Duration"},
      {"[]}", R"([],"retention":{"secs":1}})", "missing field `nanos`"},
      {"[]", "[0,255]", ""},
      {"[]", "[256]", "invalid value: integer `256`, expected u8"},
      {"[]", R"(["1"])", "invalid type: string \"1\", expected u8"},
      {"[]", R"("AAE=")", "invalid type: string \"AAE=\", expected a sequence"},
  };
  for (const Case& c : cases) {
    auto r = read_record<AuditRecord>(replace(kAudit, c.from, c.to));
    if (!r) {
      EXPECT_EQ(without_position(r.error().message), c.want) << c.to;
    } else if (!c.want.empty()) {
      EXPECT_TRUE(write_record(*r).ends_with("\"retention\":" + std::string(c.want) + "}")) << c.to;
    }
  }
  EXPECT_EQ(audit_actor_type_text(5), "platform_admin");
  EXPECT_EQ(audit_actor_type_text(8), "unspecified");
  EXPECT_EQ(audit_actor_type_text(-1), "unspecified");
}

TEST(AuditRecord, ListForAPerson) {
  auto entry = [](std::string id, std::int64_t at, std::optional<std::string> actor, std::string target_type,
                  std::string target) {
    AuditRecord a;
    a.organisation_id = "o1";
    a.event_id = std::move(id);
    a.occurred_at = Timestamp{at, 0};
    a.actor_user_id = std::move(actor);
    a.target_type = std::move(target_type);
    a.target_id = std::move(target);
    a.envelope = {1, 2, 3};
    return a;
  };
  const std::vector<AuditRecord> entries = {
      entry("e1", 10, "u1", "workspace", "w1"), entry("e3", 20, "u9", "user", "u1"),
      entry("e2", 20, "u1", "file", "f1"),      entry("e4", 30, "u9", "workspace", "u1"),
  };
  std::string ids;
  for (const auto& a : audit_entries_for(entries, "o1", "u1", 10)) {
    ids += a.event_id + " ";
    EXPECT_TRUE(a.envelope.empty());
  }
  EXPECT_EQ(ids, "e2 e3 e1 ");
  EXPECT_EQ(audit_entries_for(entries, "o1", "u1", 1).size(), 1u);
  EXPECT_TRUE(audit_entries_for(entries, "o1", "u1", 0).empty());
}

TEST(DataExportRecord, StatusSpellings) {
  const std::string seven =
      R"({"organisation_id":"o1","id":"e1","subject_user_id":"u1","requested_by":"u1","status":"expired",)"
      R"("locale":"en","created_at":"2024-05-01T09:30:00Z"})";
  auto r = read_record<DataExportRecord>(seven);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, DataExportStatus::Expired);
  EXPECT_FALSE(r->job_id || r->object_key || r->size_bytes || r->completed_at || r->expires_at || r->downloaded_at);
  EXPECT_EQ(write_record(new_data_export_record("o1", "e1", "u1", "u1", "pt", Timestamp{1'714'555'800, 0})),
            R"({"organisation_id":"o1","id":"e1","subject_user_id":"u1","requested_by":"u1","job_id":null,)"
            R"("status":"queued","object_key":null,"size_bytes":null,"locale":"en","created_at":"2024-05-01T09:30:00Z",)"
            R"("completed_at":null,"expires_at":null,"downloaded_at":null})");
  EXPECT_EQ(export_locale("el"), "el");
  EXPECT_EQ(without_position(outcome(read_record<DataExportRecord>(replace(seven, "expired", "done")))),
            "unknown variant `done`, expected one of `queued`, `running`, `ready`, `failed`, `expired`");
}

}  // namespace
}  // namespace rux
