#include "local/permissions.hpp"

#include <set>

#include <gtest/gtest.h>

#include "local/app_context.hpp"

const rux::local::AssetTable& fixture_front_end();

namespace rux::local {
namespace {

const AppContext& context() {
  static const auto ctx = *generated_app_context(fixture_front_end(), {});
  return *ctx;
}

TEST(Permissions, CatalogueFollowsTheIdentifierRule) {
  const auto& manifests = context().manifests;
  EXPECT_EQ(manifests.size(), 20u);
  std::size_t commands = 0, permissions = 0;
  for (const auto& [key, m] : manifests) {
    for (const auto& [id, p] : m.permissions) {
      ++permissions;
      EXPECT_EQ(id, p.identifier);
      // Each names at most one command, and (bar the dialog and opener exceptions) the
      // identifier is the command's rule form.
      ASSERT_LE(p.commands_allowed.size() + p.commands_denied.size(), 1u) << key << ":" << id;
      if (!p.commands_allowed.empty()) {
        ++commands;
        if (!(key == "dialog" && (id == "allow-ask" || id == "allow-confirm"))) {
          EXPECT_EQ(id, permission_identifier(true, p.commands_allowed[0])) << key;
        }
      }
    }
  }
  // 11 of the program, 1 auth-sheet, 169 of the core catalogue, 3 of dictation, 34 of
  // the other plugins; dialog's ask and confirm name `message` a second and third time.
  EXPECT_EQ(commands, 11u + 1 + 169 + 3 + 34 + 2);
  EXPECT_EQ(permissions, 22u + 2 + 338 + 6 + 73);
  EXPECT_TRUE(manifests.at("core").permissions.empty());
  EXPECT_FALSE(manifests.at(std::string(kAppManifest)).default_set.has_value());

  const auto& opener = manifests.at("opener");
  const auto& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty() && urls.commands_denied.empty());
  EXPECT_EQ(*urls.scope_allow, (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                                         R"({"url":"http://*"})", R"({"url":"https://*"})"}));
  EXPECT_EQ(manifests.at("notification").default_set->members.front(), "allow-is-permission-granted");
  EXPECT_EQ(manifests.at("core:resources").default_set->members, std::vector<std::string>{"allow-close"});
}

TEST(Permissions, ResolvedListsGrantExactlyTheMainWindowsCommands) {
  const auto& lists = context().permissions;
  EXPECT_EQ(lists.allowed.size(), 128u);
  EXPECT_TRUE(lists.denied.empty());
  EXPECT_TRUE(lists.global_scopes.empty());
  ASSERT_EQ(lists.command_scopes.size(), 1u);
  EXPECT_EQ(lists.command_scopes.at(1).allow,
            (std::vector<std::string>{R"({"url":"https://*"})", R"({"url":"http://localhost:*"})",
                                      R"({"url":"http://127.0.0.1:*"})"}));
  EXPECT_EQ(lists.allowed.at("plugin:dialog|message").size(), 2u);  // appended, not merged
  EXPECT_EQ(lists.allowed.at("plugin:opener|open_url").at(0).scope_id, 1u);
  EXPECT_EQ(lists.allowed.at("plugin:window|title").at(0).scope_id, std::nullopt);

  std::map<std::string, int> per_group;
  for (const auto& [key, grants] : lists.allowed) {
    const auto bar = key.find('|');
    per_group[bar == std::string::npos ? "" : key.substr(7, bar - 7)]++;
    for (const auto& g : grants) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(g.webview_patterns.empty());
    }
  }
  const std::map<std::string, int> expected = {
      {"", 11},     {"app", 8},   {"deep-link", 1}, {"dialog", 1}, {"dictation", 3}, {"event", 4},
      {"image", 5}, {"menu", 22}, {"notification", 17}, {"opener", 1}, {"path", 8}, {"resources", 1},
      {"tray", 12}, {"webview", 4}, {"window", 30}};
  EXPECT_EQ(per_group, expected);
}

TEST(Permissions, CheckAllowsAndRefusesByKeyWindowAndOrigin) {
  struct Case {
    std::string_view key, window;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"local_request", "main", true, true},
      {"local_request_body", "main", true, true},
      {"local_probe_report", "main", true, true},  // allowed, though nothing handles it
      {"local_request", "other", true, false},     // another window
      {"local_request", "main", false, false},     // a page of another address in the window
      {"plugin:updater|check", "main", true, false},
      {"plugin:updater|download_and_install", "main", true, false},
      {"update_check", "main", true, true},
      {"plugin:dialog|message", "main", true, true},
      {"plugin:dialog|open", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:deep-link|get_current", "main", true, true},
      {"plugin:deep-link|register", "main", true, false},
      {"plugin:window|title", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|set_badge_count", "main", true, true},
      {"plugin:window|close", "main", true, false},
      {"plugin:webview|print", "main", true, false},
      {"plugin:tray|new", "main", true, true},
      {"plugin:menu|new", "main", true, true},
      {"plugin:auth-sheet|open", "main", true, false},
      {"plugin:push|token", "main", true, false},
      {"plugin:system-bars|listen", "main", true, false},
      {"plugin:dictation|start", "main", true, true},
      {"plugin:dictation|start", "settings", true, false},
      {"plugin:core:window|title", "main", true, false},  // the group drops "core:"
      {"LOCAL_REQUEST", "main", true, false},
  };
  for (const auto& c : cases) {
    Invocation call{.key = c.key, .window_label = c.window, .webview_label = c.window,
                    .origin = CallOrigin{.local = c.local, .url = c.local ? "" : "https://example.test/"}};
    auto result = check_invocation(context().permissions, call);
    EXPECT_EQ(result.has_value(), c.allowed) << c.key << " from " << c.window;
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(Permissions, DenyListsAndRemoteGrantsFollowTheirOrigin) {
  ManifestMap manifests = permission_manifests();
  std::vector<Capability> caps(2);
  caps[0].windows = {"w-*"};
  caps[0].local = false;
  caps[0].remote_urls = {"https://*.example.test/*"};
  caps[0].permissions = {{"dictation:default", std::nullopt}};
  caps[1].windows = {"nothing"};
  caps[1].permissions = {{"dictation:deny-stop", std::nullopt}};
  auto lists = resolve_capabilities(manifests, caps);
  ASSERT_TRUE(lists);
  auto call = [&](std::string_view key, std::string_view window, CallOrigin origin) {
    return check_invocation(*lists, Invocation{.key = key, .window_label = window, .webview_label = "", .origin = origin}).has_value();
  };
  const CallOrigin remote{.local = false, .url = "https://app.example.test/page"};
  EXPECT_TRUE(call("plugin:dictation|start", "w-1", remote));
  EXPECT_FALSE(call("plugin:dictation|start", "w-1", CallOrigin{}));
  EXPECT_FALSE(call("plugin:dictation|start", "w-1", CallOrigin{.local = false, .url = "https://evil.test/"}));
  // A local deny withdraws nothing from remote callers; its window plays no part.
  EXPECT_TRUE(call("plugin:dictation|stop", "w-1", remote));
  EXPECT_FALSE(call("plugin:dictation|stop", "w-1", CallOrigin{}));

  EXPECT_FALSE(resolve_capabilities(manifests, {Capability{.permissions = {{"nothing:default", std::nullopt}}}}));
  EXPECT_FALSE(resolve_capabilities(manifests, {Capability{.permissions = {{"dialog:allow-nothing", std::nullopt}}}}));
}

TEST(Permissions, GlobMatching) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  const Case cases[] = {{"main", "main", true},       {"main", "main2", false},   {"*", "", true},
                        {"w-*", "w-", true},          {"w-?", "w-12", false},     {"*-*-x", "a-b-c-x", true},
                        {"https://*", "http://a", false}, {"http://localhost:*", "http://localhost:5175/x", true}};
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(Permissions, ContextConfiguration) {
  const auto& ctx = context();
  const auto* main = ctx.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Rux");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(main->min_width, 360);
  EXPECT_EQ(main->min_height, 560);
  EXPECT_FALSE(main->drag_drop_enabled);
  EXPECT_EQ(ctx.config.content_security_policy.size(), 342u);
  EXPECT_EQ(ctx.config.plugin_sections.at("push"),
            R"({"fcm":{"apiKey":"","applicationId":"","projectId":"","senderId":""}})");
  EXPECT_EQ(ctx.config.plugin_sections.at("deep-link"),
            R"({"desktop":{"schemes":["app.rux.desktop"]},"mobile":[{"appLink":false,"scheme":["app.rux.desktop"]}]})");
  EXPECT_EQ(ctx.package.version, (SemVer{14, 21, 0, "", ""}));
  EXPECT_EQ(ctx.updater_pubkey(), "");
  auto keyed = generated_app_context(fixture_front_end(), ContextOptions{.updater_pubkey = "KEY"});
  ASSERT_TRUE(keyed);
  EXPECT_EQ((*keyed)->updater_pubkey(), "KEY");
}

// The shell's origin rule: only the program's own scheme and host count as local, and
// only they may be navigated to.
TEST(Permissions, OwnOriginIsTheSchemeAndHostExactly) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  const Case cases[] = {
      {"rux://localhost/index.html", true},   {"rux://localhost", true},
      {"rux://localhost/a/b?c#d", true},      {"RUX://localhost/", true},  // schemes are case-free
      {"rux://localhost:8080/", false},       {"rux://user@localhost/", false},
      {"rux://localhost.evil.test/", false},  {"rux://other/", false},
      {"http://localhost/", false},           {"https://rux.localhost/", false},
      {"about:blank", false},                 {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_origin(c.uri), c.own) << c.uri;
}

TEST(Permissions, SemanticVersions) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  const Case cases[] = {{"14.21.0", "14.21.0", 0},      {"14.21.1", "14.21.0", 1},  {"14.3.0", "14.21.0", -1},
                        {"15.0.0-rc.1", "15.0.0", -1},  {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-2", "1.0.0-10", -1},
                        {"1.0.0+build.9", "1.0.0+build.1", 0}};
  for (const auto& c : cases) {
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_semver(*a, *b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_semver(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  for (std::string_view bad : {"", "14", "14.21", "14.21.0.0", "v14.21.0", "01.2.3", "1.2.3-", "1.2.3-01", "1..3"}) {
    EXPECT_EQ(parse_semver(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace rux::local
