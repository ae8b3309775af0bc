// The seed check over real folders (listing, links, order); the package reader is a
// table keyed by folder name, since reading a package is the package module's work.
#include "core/packages/seed_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace rux::packages {
namespace {
namespace fs = std::filesystem;

class SeedFolder {
 public:
  SeedFolder() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("rux-seed-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~SeedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

SeedPackage valid_core() {
  SeedPackage core{.id = "rux-core", .always_on = true};
  core.apps = {{"json", "page", "apps/json/index.html"}, {"terminal", "terminal", "apps/terminal/index.html"}};
  core.files = {{"apps/json/index.html", "<!doctype html><p>json"},
                {"apps/terminal/index.html", "<!doctype html>"},
                {"flows/tidy.rux-flow.yaml", "rux: flow/v1"}};
  return core;
}

struct Fixture {
  SeedFolder folder;
  std::map<std::string, SeedPackage> by_folder;
  std::vector<std::string> read_order;

  SeedPackageReader reader() {
    return [this](const fs::path& root, const std::string& name) -> std::expected<SeedPackage, std::string> {
      EXPECT_EQ(root, folder.path());
      read_order.push_back(name);
      const auto it = by_folder.find(name);
      if (it == by_folder.end()) return std::unexpected(name + "/index.json: missing");
      return it->second;
    };
  }
  void add(const std::string& name, SeedPackage package) {
    fs::create_directory(folder.path() / name);
    by_folder[name] = std::move(package);
  }
  std::expected<std::vector<SeedPackage>, SeedCheckError> check() {
    return check_seed_packages(folder.path(), reader(), [](std::string_view text) {
      std::vector<FlowIssue> issues;
      if (text.find("broken") != text.npos) {
        issues.push_back({"", "yaml", "not YAML", 1, 1});
        issues.push_back({"steps[0].run", "unknown_step", "unknown step kind", 4, 7});
      }
      return issues;
    });
  }
  std::string cause() {
    auto checked = check();
    if (checked) return "<passed>";
    EXPECT_EQ(checked.error().context, "checking the seed packages in " + folder.path().string());
    return checked.error().cause;
  }
};

TEST(SeedCheck, AnEmptySetPassesAndAValidOneIsAnsweredInFolderOrder) {
  Fixture f;
  std::ofstream(f.folder.path() / "README") << "not a package";
  auto empty = f.check();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  SeedPackage other{.id = "notes"};
  other.files = {{"a.rux-flow.yaml", "rux: flow/v1"}};
  f.add("b-notes", other);
  f.add("a-core", valid_core());
  fs::create_directory_symlink(f.folder.path() / "b-notes", f.folder.path() / "c-link");
  auto checked = f.check();
  ASSERT_TRUE(checked) << checked.error().text();
  ASSERT_EQ(checked->size(), 2u);
  EXPECT_EQ((*checked)[0].id, "rux-core");
  EXPECT_EQ(f.read_order, (std::vector<std::string>{"a-core", "b-notes"}));
}

TEST(SeedCheck, NamesTheFirstFault) {
  struct Case {
    const char* name;
    void (*spoil)(SeedPackage& core, SeedPackage& other);
    std::string_view cause;
  };
  const Case cases[] = {
      {"no core", [](SeedPackage& core, SeedPackage&) { core.id = "rux-kernel"; }, "there is no rux-core package"},
      {"not always on", [](SeedPackage& core, SeedPackage&) { core.always_on = false; }, "rux-core must be always on"},
      {"agents", [](SeedPackage& core, SeedPackage&) { core.agent_count = 1; }, "rux-core must not declare agents"},
      {"json app of another frontend", [](SeedPackage& core, SeedPackage&) { core.apps[0].frontend = "builtin"; },
       "rux-core's json app must have a page"},
      {"both apps faulty: json named",
       [](SeedPackage& core, SeedPackage&) {
         core.apps[0].page.reset();
         core.apps[1].page.reset();
       },
       "rux-core's json app must have a page"},
      {"terminal page missing", [](SeedPackage& core, SeedPackage&) { core.files.erase("apps/terminal/index.html"); },
       "rux-core's apps/terminal/index.html is not a built page"},
      {"upper-case doctype",
       [](SeedPackage& core, SeedPackage&) { core.files["apps/json/index.html"] = "<!DOCTYPE html><p>"; },
       "rux-core's apps/json/index.html is not a built page"},
      {"short page", [](SeedPackage& core, SeedPackage&) { core.files["apps/json/index.html"] = "<!doctype"; },
       "rux-core's apps/json/index.html is not a built page"},
      {"flow with issues in another package",
       [](SeedPackage&, SeedPackage& other) { other.files["deep/Tidy.RUX-WORKFLOW.yaml"] = "broken"; },
       "notes/deep/Tidy.RUX-WORKFLOW.yaml: 1:1: not YAML (yaml); 4:7: unknown step kind (unknown_step) at "
       "steps[0].run"},
      {"flow not UTF-8", [](SeedPackage&, SeedPackage& other) { other.files["x.rux-flow.yaml"] = "\xff"; },
       "notes/x.rux-flow.yaml is not UTF-8"},
  };
  for (const auto& c : cases) {
    Fixture f;
    SeedPackage core = valid_core();
    SeedPackage other{.id = "notes"};
    other.files = {{"readme.yaml", "broken but not a flow"}};
    c.spoil(core, other);
    f.add("core", core);
    f.add("notes", other);
    EXPECT_EQ(f.cause(), c.cause) << c.name;
  }
}

TEST(SeedCheck, LoadingFaultsCarryTheLoadingContext) {
  Fixture f;
  f.add("core", valid_core());
  fs::create_directory(f.folder.path() / "stray");  // a folder the reader cannot load
  auto failed = f.check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "loading the seed packages in " + f.folder.path().string() + ": stray/index.json: missing");

  auto missing = check_seed_packages(f.folder.path() / "absent", f.reader(), [](std::string_view) {
    return std::vector<FlowIssue>{};
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().context, "loading the seed packages in " + (f.folder.path() / "absent").string());
}

}  // namespace
}  // namespace rux::packages
