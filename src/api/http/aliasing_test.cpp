#include "api/http/aliasing.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace rux::http {
namespace {

TEST(KeyAliasing, TheRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"workspace_id", "space_id"},
      {"workspace_role", "space_role"},
      {"members_create_workspaces", "members_create_spaces"},
      {"to_workspace_id", "to_space_id"},
      {"WorkspaceRole", "SpaceRole"},
      {"workflow_run_id", "flow_run_id"},
      {"workspace", "space"},
      {"Automation", "Flow"},
      {"workspace_workflow", "space_flow"},
      {"platform_workspace_id", nullptr},
      {"GoogleWorkspaceId", nullptr},
      {"google-workspace-domain", nullptr},
      {"WORKSPACE", nullptr},
      {"organisation_id", nullptr},
  };
  for (auto [key, alias] : cases) {
    const auto computed = compute_key_alias(key);
    const auto cached = aliased_key(key);
    if (alias) {
      EXPECT_EQ(computed, std::optional<std::string>(alias)) << key;
      EXPECT_EQ(cached, std::optional<std::string_view>(alias)) << key;
    } else {
      EXPECT_FALSE(computed) << key;
      EXPECT_FALSE(cached) << key;
    }
  }
}

TEST(KeyAliasing, AnswersCarryBothSpellingsInByteOrder) {
  boost::json::object o;
  serialize_field_aliased(o, "workspace_id", "w1");
  serialize_field_aliased(o, "name", "n");
  EXPECT_EQ(to_json_text(o), R"({"name":"n","space_id":"w1","workspace_id":"w1"})");
}

TEST(KeyAliasing, BodiesAcceptEitherSpellingAndTheAliasWins) {
  const std::string_view fields[] = {"workspace_id", "name"};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"space_id":"a"})", R"({"workspace_id":"a"})"},
      {R"({"workspace_id":"b"})", R"({"workspace_id":"b"})"},
      {R"({"space_id":"a","workspace_id":"b"})", R"({"workspace_id":"a"})"},
  };
  for (auto [in, out] : cases) {
    auto body = boost::json::parse(in).as_object();
    accept_aliased_body_keys(body, fields);
    EXPECT_EQ(to_json_text(body), out) << in;
  }
  // A type that has both spellings reads each for itself.
  const std::string_view both[] = {"space_id", "workspace_id"};
  auto body = boost::json::parse(R"({"space_id":"a","workspace_id":"b"})").as_object();
  accept_aliased_body_keys(body, both);
  EXPECT_EQ(to_json_text(body), R"({"space_id":"a","workspace_id":"b"})");
  EXPECT_FALSE(query_key_alias(both, "workspace_id"));
  const std::string_view q[] = {"workspace_id"};
  EXPECT_EQ(query_key_alias(q, "workspace_id"), (std::pair<std::string, std::string_view>("space_id", "workspace_id")));
}

}  // namespace
}  // namespace rux::http
