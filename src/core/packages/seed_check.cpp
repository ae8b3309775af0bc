#include "core/packages/seed_check.hpp"

#include <algorithm>
#include <system_error>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace rux::packages {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCorePackage = "rux-core";
constexpr std::string_view kBuiltPage = "<!doctype html>";

bool iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string issue_text(const FlowIssue& issue) {
  std::string out = std::to_string(issue.line) + ":" + std::to_string(issue.column) + ": " + issue.message + " (" +
                    issue.code + ")";
  if (!issue.path.empty()) out += " at " + issue.path;
  return out;
}

// The names of the package folders, sorted by bytes. Files, and folders reached
// through a link, are not packages.
std::expected<std::vector<std::string>, std::string> package_folders(const fs::path& seed_folder) {
  std::error_code ec;
  fs::directory_iterator it(seed_folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(ec.message());
    if (fs::is_directory(status)) names.push_back(it->path().filename().string());
  }
  if (ec) return std::unexpected(ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> first_fault(const std::vector<SeedPackage>& packages, const FlowFileCheck& check_flow) {
  for (const auto& package : packages) {
    for (const auto& [path, bytes] : package.files) {
      if (!is_flow_file(path)) continue;
      if (!is_valid_utf8(bytes)) return package.id + "/" + path + " is not UTF-8";
      const auto issues = check_flow(bytes);
      if (issues.empty()) continue;
      std::string fault = package.id + "/" + path + ": ";
      for (std::size_t i = 0; i < issues.size(); ++i) fault += (i ? "; " : "") + issue_text(issues[i]);
      return fault;
    }
  }
  const auto core = std::find_if(packages.begin(), packages.end(), [](const auto& p) { return p.id == kCorePackage; });
  if (core == packages.end()) return "there is no rux-core package";
  if (!core->always_on) return "rux-core must be always on";
  if (core->agent_count != 0) return "rux-core must not declare agents";
  for (const auto& [app_id, frontend] : {std::pair{"json", "page"}, std::pair{"terminal", "terminal"}}) {
    const auto app = std::find_if(core->apps.begin(), core->apps.end(),
                                  [&](const auto& a) { return a.id == app_id && a.frontend == frontend; });
    if (app == core->apps.end() || !app->page) return "rux-core's " + std::string(app_id) + " app must have a page";
    const auto page = core->files.find(*app->page);
    if (page == core->files.end() || !page->second.starts_with(kBuiltPage))
      return "rux-core's " + *app->page + " is not a built page";
  }
  return std::nullopt;
}

}  // namespace

bool is_flow_file(std::string_view name) {
  return iends_with(name, ".rux-flow.yaml") || iends_with(name, ".rux-workflow.yaml");
}

std::expected<std::vector<SeedPackage>, SeedCheckError> check_seed_packages(const fs::path& seed_folder,
                                                                            const SeedPackageReader& read_package,
                                                                            const FlowFileCheck& check_flow) {
  const auto loading = [&](std::string cause) {
    return std::unexpected(SeedCheckError{"loading the seed packages in " + seed_folder.string(), std::move(cause)});
  };
  auto names = package_folders(seed_folder);
  if (!names) return loading(std::move(names.error()));
  std::vector<SeedPackage> packages;
  for (const auto& name : *names) {
    auto package = read_package(seed_folder, name);
    if (!package) return loading(std::move(package.error()));
    packages.push_back(std::move(*package));
  }
  if (packages.empty()) return packages;
  if (auto fault = first_fault(packages, check_flow))
    return std::unexpected(SeedCheckError{"checking the seed packages in " + seed_folder.string(), std::move(*fault)});
  return packages;
}

}  // namespace rux::packages
