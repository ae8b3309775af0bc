// Version views over the hosted setup: one read per user author per request, and the
// scan detail only for the space's admins and the version's own author.
#include "core/domain/files/versions.hpp"

#include <gtest/gtest.h>

#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/user_store.hpp"

namespace rux {
namespace {

FileVersionRecord version(std::string author, AuthorKind kind, std::int64_t size = 5) {
  FileVersionRecord v;
  v.organisation_id = "o1";
  v.file_id = "f1";
  v.id = "v1";
  v.author_id = std::move(author);
  v.author_kind = kind;
  v.size_bytes = size;
  v.scan_status = ScanStatus::Infected;
  v.scan_detail = "Eicar-Test-Signature";
  return v;
}

TEST(FileVersionView, AuthorsAreNamedOnceAndScanDetailsShownToFew) {
  testing::HostedSetup setup;
  const std::string owner_name = (*setup.state.stores.users->get_user("o1", "u1"))->display_name;

  struct Case {
    const char* what;
    std::string author;
    AuthorKind kind;
    std::string viewer;
    bool admin;
    std::string shown_name;
    bool sees_detail;
  };
  const Case cases[] = {
      {"own version", "u1", AuthorKind::User, "u1", false, owner_name, true},
      {"another's version", "u1", AuthorKind::User, "u2", false, owner_name, false},
      {"a space admin", "u1", AuthorKind::User, "u2", true, owner_name, true},
      {"a deleted author", "gone", AuthorKind::User, "u2", false, "", false},
      {"an agent", "agent-1", AuthorKind::Agent, "u2", false, "", false},
  };
  for (const Case& c : cases) {
    VersionViewContext context{.caller_id = c.viewer, .caller_is_admin = c.admin, .author_names = {}};
    auto view = file_version_view(setup.state, version(c.author, c.kind), context);
    ASSERT_TRUE(view) << c.what;
    EXPECT_EQ(view->author.id, c.author) << c.what;
    EXPECT_EQ(view->author.display_name, c.shown_name) << c.what;
    EXPECT_EQ(view->scan_status, ScanStatus::Infected) << c.what;
    EXPECT_EQ(view->scan_detail.has_value(), c.sees_detail) << c.what;
    // Agents are never looked up; users once, remembered even when missing.
    EXPECT_EQ(context.author_names.size(), c.kind == AuthorKind::User ? 1u : 0u) << c.what;
  }

  VersionViewContext shared{.caller_id = "u2", .caller_is_admin = false, .author_names = {}};
  ASSERT_TRUE(file_version_view(setup.state, version("u1", AuthorKind::User), shared));
  shared.author_names["u1"] = "remembered";  // a second view reads the cache, not the store
  EXPECT_EQ(file_version_view(setup.state, version("u1", AuthorKind::User), shared)->author.display_name, "remembered");
  EXPECT_EQ(file_version_view(setup.state, version("u1", AuthorKind::User, -3), shared)->size_bytes, 0u);
}

}  // namespace
}  // namespace rux
