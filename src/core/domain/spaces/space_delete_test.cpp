// Recording a deletion against a space that keeps changing under it.
#include "core/domain/spaces/space_delete.hpp"

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/store/testing/forwarding_workspace_store.hpp"

namespace rux {
namespace {

// The in-memory space store, with every other space change landing just before each
// deletion's compare-and-set for the first `moves` of them.
class MovingStore final : public store::testing::ForwardingWorkspaceStore {
 public:
  MovingStore(std::shared_ptr<store::WorkspaceStore> inner, int moves)
      : ForwardingWorkspaceStore(std::move(inner)), moves_(moves) {}
  int attempts = 0;

  store::StoreResult<bool> mark_workspace_deleted(const WorkspaceRecord& r, std::int64_t expected,
                                                  std::span<const OutboxEvent> e) override {
    ++attempts;
    if (moves_-- > 0) {
      WorkspaceRecord moved = *inner().get_workspace(r.organisation_id, r.id).value();
      ++moved.revision;
      moved.description += "x";
      EXPECT_TRUE(inner().update_workspace(moved, std::nullopt, {}));
    }
    return ForwardingWorkspaceStore::mark_workspace_deleted(r, expected, e);
  }

 private:
  int moves_;
};

TEST(RecordWorkspaceDeletion, FollowsAMovingSpaceFiveTimesThenAnswersConflict) {
  const Timestamp now{1'800'000'000, 0};
  struct Case {
    int moves;
    bool if_match_given;
    int attempts;
    const char* outcome;
  };
  const Case cases[] = {
      {0, false, 1, "deleted"},
      {4, false, 5, "deleted"},   // the fifth try meets a still space
      {5, false, 5, "conflict"},  // it never does
      {1, true, 1, "precondition"},
  };
  for (const Case& c : cases) {
    AppState state;
    auto clock = std::make_shared<ManualClock>(now);
    state.clock = clock;
    state.ids = std::make_shared<UuidV7Generator>(clock, state.random);
    state.stores = store::Stores::in_memory(clock, clock);
    auto moving = std::make_shared<MovingStore>(state.stores.workspaces, c.moves);
    state.stores.workspaces = moving;
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = "w1";
    w.name = "Team";
    w.colour = "green";
    w.revision = 1;
    w.created_at = w.updated_at = now;
    ASSERT_TRUE(state.stores.workspaces->create_workspace(w, {}, {}));

    auto written = record_workspace_deletion(state, w, "u1", now, c.if_match_given);
    std::string outcome;
    if (!written) {
      outcome = written.error().code;
      EXPECT_EQ(written.error().status, 409);
    } else {
      outcome = written->precondition_failed ? "precondition" : "deleted";
    }
    EXPECT_EQ(outcome, c.outcome) << c.moves;
    EXPECT_EQ(moving->attempts, c.attempts) << c.moves;
    const bool stored_deleted = state.stores.workspaces->get_workspace("o1", "w1").value()->deletion.has_value();
    EXPECT_EQ(stored_deleted, std::string(c.outcome) == "deleted") << c.moves;
  }
}

}  // namespace
}  // namespace rux
