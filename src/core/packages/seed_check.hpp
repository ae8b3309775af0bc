// The check of the seed packages: before the Local organisation serves, its start-up
// loads every package that ships in the program's `seed-packages` resource folder and
// checks them, so that a broken package set stops the start-up with a message naming
// the folder and the fault instead of failing later inside a space.
//
// The package reader and the flow-file check belong to their own modules: the start-up
// hands them in. The reader answers what this check reads of a package (SeedPackage);
// a caller that needs more of the loaded package keeps it aside in its reader.
//
// A folder without any package passes and answers nothing: a build may ship none.
// Once there are packages, the built-in `rux-core` must be among them, always on,
// without agents, with its `json` and `terminal` apps and their built pages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux::packages {

struct SeedApp {
  std::string id{};
  std::string frontend{};  // builtin, page, port, terminal or none
  std::optional<std::string> page{};
};

// What the check reads of one loaded package.
struct SeedPackage {
  std::string id{};  // the package's name, such as rux-core
  bool always_on = false;
  std::size_t agent_count = 0;
  std::vector<SeedApp> apps{};
  std::map<std::string, std::string, std::less<>> files{};  // path -> bytes, in path order
};

// One issue of a flow file as its check reports it.
struct FlowIssue {
  std::string path;  // within the document; may be empty
  std::string code;
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// Loads the package in the folder `name` of `root`, or answers the reader's message.
using SeedPackageReader =
    std::function<std::expected<SeedPackage, std::string>(const std::filesystem::path& root, const std::string& name)>;
// The issues of a flow file's text; none for a flow that reads.
using FlowFileCheck = std::function<std::vector<FlowIssue>(std::string_view text)>;

struct SeedCheckError {
  std::string context;  // "loading the seed packages in <path>" or "checking the seed packages in <path>"
  std::string cause;
  [[nodiscard]] std::string text() const { return context + ": " + cause; }
};

// The packages in ascending order of their folder names, or the first fault. Blocking:
// the start-up runs it off the request threads and waits for it.
[[nodiscard]] std::expected<std::vector<SeedPackage>, SeedCheckError> check_seed_packages(
    const std::filesystem::path& seed_folder, const SeedPackageReader& read_package, const FlowFileCheck& check_flow);

// A flow file's name: it ends in ".rux-flow.yaml" or ".rux-workflow.yaml", ASCII case
// ignored.
[[nodiscard]] bool is_flow_file(std::string_view name);

}  // namespace rux::packages
