// The folder routes through the router, over an in-memory state and over one whose
// spaces, people, sessions and files live in a SQLite file (the space graph is always
// in memory).
//
// Organisation o1: `own` its owner, `adm` an admin in no space, `mem` a member in no
// space, `ed` and `vw` members; space w1 "Team" has `own` as admin, `ed` as editor and
// `vw` as viewer. Space w2 "Partner" has `pa` as editor and `pv` as viewer, and reaches
// w1 through a write-only connection (a drop box).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/http/testing/space_routes_fixture.hpp"

namespace rux::http {
namespace {

using testing::BackEnd;

constexpr const char* kFolders = "/v1/organisations/o1/spaces/w1/folders";

class FolderRoutes : public testing::SpaceRoutesFixture {
 protected:
  FolderRoutes() {
    add_user("own", UserRole::Owner);
    add_user("adm", UserRole::Admin);
    for (const char* id : {"mem", "ed", "vw", "pa", "pv"}) add_user(id, UserRole::Member);
    add_space("w1", "Team", {{"own", WorkspaceRole::Admin}, {"ed", WorkspaceRole::Editor}, {"vw", WorkspaceRole::Viewer}});
    add_space("w2", "Partner", {{"pa", WorkspaceRole::Editor}, {"pv", WorkspaceRole::Viewer}});
    connect("w2", "w1", ConnectionPermission::Write);
  }

  // `via` names the space the caller acts for.
  testing::Called call(const char* who, std::string_view method, std::string target,
                       std::optional<std::string> body = std::nullopt, std::optional<std::string> via = std::nullopt) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (via) headers.emplace_back("rux-via-space", *via);
    return SpaceRoutesFixture::call(who, method, target, std::move(body), std::move(headers));
  }
  testing::Called create(const char* who, std::string_view body_json, std::optional<std::string> via = std::nullopt) {
    return call(who, "POST", kFolders, std::string(body_json), std::move(via));
  }
  static std::string id_of(const testing::Called& c) { return std::string(c.json().at("id").as_string()); }
};

TEST_P(FolderRoutes, CreateThenGet) {
  const auto created = create("own", R"({"name":" Reports "})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = id_of(created);
  const std::string view =
      R"({"capabilities":{"download":true,"move":true,"rename":true,"restore_version":true,"trash":true,)"
      R"("versions":true,"write":true},"created_at":"2027-01-15T08:00:00Z","created_by":"own","id":")" +
      id + R"(","name":"Reports","parent_id":"root","path":[{"id":"root","name":"Team"},{"id":")" + id +
      R"(","name":"Reports"}],"revision":1,"source":"rux","space_id":"w1","updated_at":"2027-01-15T08:00:00Z",)"
      R"("workspace_id":"w1"})";
  EXPECT_EQ(created.body, view);

  const auto got = call("own", "GET", std::string(kFolders) + "/" + id);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, view);
  EXPECT_EQ(got.all("etag"), std::vector<std::string>{"\"r1\""});

  // A viewer reads but may not change; an editor may.
  const auto seen = call("vw", "GET", std::string(kFolders) + "/" + id).json().at("capabilities");
  EXPECT_EQ(boost::json::serialize(seen),
            R"({"download":true,"move":false,"rename":false,"restore_version":false,"trash":false,)"
            R"("versions":true,"write":false})");

  // A folder inside it: the path runs down from the space.
  const auto inner = create("ed", R"({"name":"2027","parent_id":")" + id + R"("})");
  ASSERT_EQ(inner.status, 201);
  EXPECT_EQ(boost::json::serialize(inner.json().at("path")),
            R"([{"id":"root","name":"Team"},{"id":")" + id + R"(","name":"Reports"},{"id":")" + id_of(inner) +
                R"(","name":"2027"}])");
}

TEST_P(FolderRoutes, RefusalsOfCreate) {
  const auto first = create("own", R"({"name":"Reports"})");
  ASSERT_EQ(first.status, 201);
  const auto taken = create("ed", R"({"name":"reports"})");
  EXPECT_EQ(error_of(taken), "409 name_taken: an entry with this name already exists here");
  EXPECT_EQ(boost::json::serialize(taken.json().at("error").at("details")),
            R"({"existing_id":")" + id_of(first) + R"("})");

  struct Case {
    const char* who;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"own", R"({"name":".."})", "422 invalid_name: a name can't be . or .."},
      {"own", R"({"name":"a/b"})", "422 invalid_name: a name can't contain slashes or control characters"},
      {"own", R"({"parent_id":"nope","name":"x"})", "404 not_found: folder not found"},
      {"own", R"({"parent_id":"root","name":"x","x":1})", "422 invalid_body"},
      {"own", R"({})", "422 invalid_body"},
      {"own", R"({"name":7})", "422 invalid_body"},
      {"own", R"("x")", "422 invalid_body"},
      {"vw", R"({"name":"x"})", "403 forbidden: your role in this space doesn't allow this"},
      {"adm", R"({"name":"x"})", "403 workspace_content_restricted: join this space to see its files and chats"},
      {"mem", R"({"name":"x"})", "404 not_found: space not found"},
      // The name is checked after the right to write: a viewer learns nothing of it.
      {"vw", R"({"name":".."})", "403 forbidden: your role in this space doesn't allow this"},
  };
  for (const Case& c : cases) {
    const auto r = create(c.who, c.body);
    std::string got = error_of(r);
    if (std::string_view(c.want).ends_with("invalid_body")) got = got.substr(0, got.find(':'));
    EXPECT_EQ(got, c.want) << c.who << " " << c.body;
  }
  const auto reason = create("own", R"({"name":".."})").json().at("error");
  EXPECT_EQ(reason.at("reason"), "name_reserved");
  EXPECT_EQ(reason.at("field"), "name");
  const auto extra = create("own", R"({"name":"x","color":"red"})");
  const std::string message(extra.json().at("error").at("message").as_string());
  EXPECT_EQ(message,
            "Failed to deserialize the JSON body into the target type: unknown field `color`, expected `parent_id` or "
            "`name`");
}

TEST_P(FolderRoutes, NamesClashByTheirKey) {
  struct Case {
    const char* first;
    const char* second;
    int second_status;
  };
  const Case cases[] = {
      {"Stra\xC3\x9F" "e", "STRASSE", 201},
      {"Caf\xC3\xA9", "Cafe\xCC\x81", 409},  // NFC and NFD of one name
      {"Notes", "NOTES", 409},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(create("own", std::string(R"({"name":")") + c.first + R"("})").status, 201) << c.first;
    EXPECT_EQ(create("own", std::string(R"({"name":")") + c.second + R"("})").status, c.second_status) << c.second;
  }
}

TEST_P(FolderRoutes, FoldersNestThirtyTwoDeep) {
  std::string parent = "root";
  std::vector<std::string> ids;
  for (int depth = 1; depth <= 32; ++depth) {
    const auto r = create("own", R"({"parent_id":")" + parent + R"(","name":"d)" + std::to_string(depth) + R"("})");
    ASSERT_EQ(r.status, 201) << depth << " " << r.body;
    parent = id_of(r);
    ids.push_back(parent);
  }
  // The 32nd was made inside a folder 31 deep; nothing goes inside the 32nd.
  EXPECT_EQ(error_of(create("own", R"({"parent_id":")" + parent + R"(","name":"d33"})")),
            "422 too_deep: folders nest at most 32 levels deep");
  const auto deepest = call("own", "GET", std::string(kFolders) + "/" + parent);
  EXPECT_EQ(deepest.status, 200);
  EXPECT_EQ(deepest.json().at("path").as_array().size(), 33u);
}

TEST_P(FolderRoutes, RefusalsOfGet) {
  const std::string id = id_of(create("own", R"({"name":"Reports"})"));
  struct Case {
    const char* who;
    std::string folder;
    std::string want;
  };
  const Case cases[] = {
      {"own", "root", "404 not_found: folder not found"},
      {"own", "nope", "404 not_found: folder not found"},
      {"own", "ext.abc.aXRlbQ", "404 not_found: folder not found"},
      {"own", "ext.bad", "404 not_found: folder not found"},
      {"adm", id, "403 workspace_content_restricted: join this space to see its files and chats"},
      {"mem", id, "404 not_found: space not found"},
      // The space is checked before the id is looked at.
      {"mem", "ext.abc.aXRlbQ", "404 not_found: space not found"},
      {"adm", "root", "403 workspace_content_restricted: join this space to see its files and chats"},
  };
  for (const Case& c : cases) {
    const auto r = call(c.who, "GET", std::string(kFolders) + "/" + c.folder);
    EXPECT_EQ(error_of(r), c.want) << c.who << " " << c.folder;
    EXPECT_TRUE(r.all("etag").empty());
  }
}

// Through the write-only connection w2 -> w1, an editor of w2 may create in w1 and then
// see and change only what w2 created there. The drop-box notes live beside the graph,
// in memory; the database's content store keeps none, so this runs in memory only.
TEST_P(FolderRoutes, DropBoxThroughAWriteOnlyConnection) {
  if (GetParam() == BackEnd::Sqlite) GTEST_SKIP() << "drop-box notes are kept by the in-memory content store";
  const std::string reports = id_of(create("own", R"({"name":"Reports"})"));

  const auto inbox = create("pa", R"({"name":"Inbox"})", "w2");
  ASSERT_EQ(inbox.status, 201) << inbox.body;
  const std::string inbox_id = id_of(inbox);
  // Its own creation it may see and change; another's it may not even see.
  const auto own_view = call("pa", "GET", std::string(kFolders) + "/" + inbox_id, std::nullopt, "w2");
  EXPECT_EQ(own_view.status, 200);
  EXPECT_EQ(own_view.json().at("capabilities").at("rename"), true);
  EXPECT_EQ(error_of(call("pa", "GET", std::string(kFolders) + "/" + reports, std::nullopt, "w2")),
            "404 not_found: folder not found");
  // Without the header every space of the caller is asked: the same grant.
  EXPECT_EQ(call("pa", "GET", std::string(kFolders) + "/" + inbox_id).status, 200);

  const auto clash = create("pa", R"({"name":"reports"})", "w2");
  EXPECT_EQ(error_of(clash),
            "409 drop_box_conflict: something your space didn't create already has this name there; choose another "
            "name");
  EXPECT_EQ(boost::json::serialize(clash.json().at("error").at("details")), R"({"existing_id":")" + reports + R"("})");
  EXPECT_EQ(error_of(create("pa", R"({"name":"inbox"})", "w2")),
            "409 name_taken: an entry with this name already exists here");

  // Write rights through reach need an editor there; acting for the target itself
  // gives no grant at all.
  EXPECT_EQ(error_of(create("pv", R"({"name":"x"})", "w2")), "404 not_found: space not found");
  EXPECT_EQ(error_of(create("pa", R"({"name":"x"})", "w1")), "404 not_found: space not found");
  // A member of the target acting for another space sets their own role aside.
  EXPECT_EQ(error_of(create("ed", R"({"name":"x"})", "w2")), "404 not_found: space not found");

  EXPECT_EQ(event_types(),
            (std::vector<std::string>{"folder.created", "folder.created", "workspace_connection.file_written"}));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FolderRoutes, ::testing::Values(BackEnd::Memory, BackEnd::Sqlite));

}  // namespace
}  // namespace rux::http
