#include "core/domain/files/trash_record.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(TrashRecord, PurgeFallsThirtyDaysOfSecondsLater) {
  ManualClock clock(Timestamp{1'772'360'130, 5});  // 2026-03-01T10:15:30Z
  const TrashRecord r = build_trash_record(clock, "o1", "w1", "f1", EntryKind::File, "a.txt", "root", "u1",
                                           kTrashRetentionDays);
  EXPECT_EQ(r.trashed_at, (Timestamp{1'772'360'130, 5}));
  EXPECT_EQ(r.purge_after, (Timestamp{1'774'952'130, 5}));  // 2026-03-31T10:15:30Z
  EXPECT_EQ(r.original_parent_id, "root");
  EXPECT_EQ(r.kind, EntryKind::File);
}

}  // namespace
}  // namespace rux
