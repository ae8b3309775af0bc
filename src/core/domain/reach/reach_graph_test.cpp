// The reach graph over small hand-drawn organisations: each case lists its connections
// ("A>B rw" is an active read_write connection from A to B; "?" marks a requested one)
// and the reach it must give, written "E w [A B E]" (rights, then every path).
#include "core/domain/reach/reach_graph.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace rux {
namespace {

using store::ConnectionState;
using store::WorkspaceConnection;

WorkspaceRecord space(std::string id, std::string name = {}, WorkspaceStatus status = WorkspaceStatus::Active) {
  WorkspaceRecord w;
  w.organisation_id = "o1";
  w.id = std::move(id);
  w.name = name.empty() ? w.id : std::move(name);
  w.status = status;
  return w;
}

// "A>B rw", "A>B r?", "A>B w".
std::vector<WorkspaceConnection> connections(std::initializer_list<std::string_view> lines) {
  std::vector<WorkspaceConnection> out;
  for (std::string_view line : lines) {
    WorkspaceConnection c;
    c.organisation_id = "o1";
    const auto gt = line.find('>');
    const auto blank = line.find(' ');
    c.from_workspace_id = std::string(line.substr(0, gt));
    c.to_workspace_id = std::string(line.substr(gt + 1, blank - gt - 1));
    std::string_view p = line.substr(blank + 1);
    c.state = ConnectionState::Active;
    if (p.ends_with('?')) {
      c.state = ConnectionState::Requested;
      p.remove_suffix(1);
    }
    c.permission = p == "rw" ? ConnectionPermission::ReadWrite
                   : p == "w" ? ConnectionPermission::Write
                              : ConnectionPermission::Read;
    out.push_back(c);
  }
  return out;
}

std::string shown(const ReachTable& table) {
  std::ostringstream out;
  for (const auto& [id, e] : table) {
    if (out.tellp() > 0) out << "; ";
    out << id << " " << (e.read ? "r" : "") << (e.write ? "w" : "");
    for (const auto& path : e.paths) {
      out << " [";
      for (std::size_t i = 0; i < path.size(); ++i) out << (i ? " " : "") << path[i];
      out << "]";
    }
  }
  return out.str();
}

TEST(ReachGraph, ReachOfEachCase) {
  const std::vector<WorkspaceRecord> spaces = {space("A"), space("B"), space("D"), space("E"),
                                               space("X", "", WorkspaceStatus::Archived)};
  struct Case {
    const char* name;
    std::vector<WorkspaceConnection> graph;
    const char* start;
    ReachDirection direction;
    const char* want;
  };
  const Case cases[] = {
      {"read_write then write gives write only, by one path", connections({"A>B rw", "B>E w"}), "A",
       ReachDirection::Reaches, "B rw [A B]; E w [A B E]"},
      {"the same seen from E", connections({"A>B rw", "B>E w"}), "E", ReachDirection::ReachedBy,
       "A w [A B E]; B w [B E]"},
      {"each right by its own path", connections({"A>B r", "A>E w", "B>D r", "E>D w"}), "A",
       ReachDirection::Reaches, "B r [A B]; D rw [A B D] [A E D]; E w [A E]"},
      {"one path for both rights", connections({"A>B rw", "B>E rw"}), "A", ReachDirection::Reaches,
       "B rw [A B]; E rw [A B E]"},
      {"a requested connection gives nothing", connections({"A>B rw?"}), "A", ReachDirection::Reaches, ""},
      {"nor one to itself", connections({"A>A rw"}), "A", ReachDirection::Reaches, ""},
      {"nor one through an archived space", connections({"A>X rw", "X>B rw"}), "A", ReachDirection::Reaches, ""},
      {"nor one to a space that is gone", connections({"A>gone rw", "gone>B rw"}), "A", ReachDirection::Reaches, ""},
      {"a cycle ends, A side", connections({"A>B rw", "B>A rw"}), "A", ReachDirection::Reaches, "B rw [A B]"},
      {"a cycle ends, B side", connections({"A>B rw", "B>A rw"}), "B", ReachDirection::Reaches, "A rw [B A]"},
      {"the shortest path wins", connections({"A>B r", "B>D r", "D>E r", "A>E r"}), "A", ReachDirection::Reaches,
       "B r [A B]; D r [A B D]; E r [A E]"},
  };
  for (const Case& c : cases) {
    const auto graph = build_reach_graph(c.graph, spaces);
    EXPECT_EQ(shown(compute_reach(*graph, c.start, c.direction)), c.want) << c.name;
  }
}

TEST(ReachGraph, KeepsOnlyConnectionsBetweenItsSpacesAndMemoisesRights) {
  const std::vector<WorkspaceRecord> spaces = {space("A"), space("B"), space("E")};
  const auto graph = build_reach_graph(connections({"A>B rw", "B>E w", "gone>A r", "A>B r?"}), spaces);
  ASSERT_EQ(graph->connections.size(), 3u);  // the one from a removed space is left out
  EXPECT_EQ(graph->connections[2].state, ConnectionState::Requested);

  const auto rights = reach_of(*graph, "A");
  EXPECT_EQ(*rights, (ReachRightsTable{{"B", {true, true}}, {"E", {false, true}}}));
  EXPECT_EQ(reach_of(*graph, "A").get(), rights.get());  // computed once per graph
  EXPECT_TRUE(reach_of(*graph, "E")->empty());
}

TEST(ReachGraph, ListsNearestFirstThenByNameThenId) {
  // Three spaces one hop away: two share a name, so their ids decide.
  const std::vector<WorkspaceRecord> spaces = {space("S"), space("p", "Zeta"), space("q", "Alpha"),
                                               space("m", "Alpha"), space("far", "Aardvark")};
  const auto graph = build_reach_graph(connections({"S>p r", "S>q r", "S>m r", "q>far r"}), spaces);
  std::string order;
  for (const auto& [id, entry] : reach_list(*graph, "S")) order += id + " ";
  EXPECT_EQ(order, "m q p far ");
}

}  // namespace
}  // namespace rux
