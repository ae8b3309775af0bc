#include "core/domain/reach/connection_view.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace rux {
namespace {

constexpr Timestamp kT{1'800'000'000, 0};

store::WorkspaceConnection connection(store::ConnectionState state,
                                      std::optional<ConnectionPermission> requested = std::nullopt) {
  store::WorkspaceConnection c;
  c.organisation_id = "o1";
  c.from_workspace_id = "w1";
  c.to_workspace_id = "gone";
  c.permission = ConnectionPermission::Read;
  c.state = state;
  c.requested_permission = requested;
  c.revision = 4;
  c.created_by = c.updated_by = "u1";
  c.created_at = c.updated_at = kT;
  return c;
}

TEST(ConnectionView, ApprovalOnlyWhereSomethingWaits) {
  WorkspaceRecord w1;
  w1.id = "w1";
  w1.name = "Sales";
  const std::vector<WorkspaceRecord> spaces = {w1};
  const auto active = connection(store::ConnectionState::Active);
  EXPECT_FALSE(connection_view(active, spaces, true).can_approve);
  EXPECT_TRUE(connection_view(connection(store::ConnectionState::Requested), spaces, true).can_approve);
  EXPECT_FALSE(connection_view(connection(store::ConnectionState::Requested), spaces, false).can_approve);
  const auto raise = connection(store::ConnectionState::Active, ConnectionPermission::ReadWrite);
  EXPECT_TRUE(connection_view(raise, spaces, true).can_approve);

  EXPECT_EQ(write_record_sorted(connection_view(raise, spaces, true)),
            R"({"can_approve":true,"created_at":"2027-01-15T08:00:00Z","created_by":"u1",)"
            R"("from":{"id":"w1","name":"Sales"},"permission":"read","requested_permission":"read_write",)"
            R"("revision":4,"state":"active","to":{"id":"gone","name":""},"updated_at":"2027-01-15T08:00:00Z"})");
}

TEST(ConnectionView, ChangedErrorAndEventPayload) {
  const AppError gone = connection_changed_error(std::nullopt);
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(gone.message, "the connection was changed since you loaded it");
  EXPECT_EQ(boost::json::serialize(*gone.details), R"({"current":null})");

  const auto c = connection(store::ConnectionState::Active, ConnectionPermission::ReadWrite);
  const auto changed = connection_change_payload(c, ConnectionPermission::Write, false);
  EXPECT_EQ(changed.permission, "read");
  EXPECT_EQ(changed.previous_permission, "write");
  EXPECT_EQ(changed.state, "active");
  EXPECT_EQ(changed.requested_permission, "read_write");
  const auto removed = connection_change_payload(c, std::nullopt, true);
  EXPECT_EQ(removed.permission, "");
  EXPECT_EQ(removed.state, "");
  EXPECT_EQ(removed.previous_permission, "");
  EXPECT_EQ(removed.from_workspace_id, "w1");
}

}  // namespace
}  // namespace rux
