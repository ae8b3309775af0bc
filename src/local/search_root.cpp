#include "local/search_root.hpp"

#include <system_error>
#include <vector>

namespace rux::local {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, const std::error_code& ec) {
  return std::string(what) + " " + path.string() + ": " + ec.message();
}

bool is_stale(const std::filesystem::directory_entry& entry, std::error_code& ec) {
  const std::string name = entry.path().filename().string();
  if (name.starts_with("schema-")) return name != kSearchSchemaFolder;
  if (name == "checkpoint") return entry.is_regular_file(ec);
  if (name == "orgs") return entry.is_directory(ec);
  return false;
}

}  // namespace

std::expected<SearchIndexRoot, std::string> prepare_search_root(const std::filesystem::path& search) {
  std::error_code ec;
  std::filesystem::directory_iterator it(search, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(failure("couldn't read", search, ec));
  if (!ec) {
    // Listed first, removed after: the listing is not disturbed by its own removals.
    std::vector<std::filesystem::path> stale;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const bool remove = is_stale(*it, ec);
      if (ec) return std::unexpected(failure("couldn't read", it->path(), ec));
      if (remove) stale.push_back(it->path());
    }
    if (ec) return std::unexpected(failure("couldn't read", search, ec));
    for (const auto& path : stale) {
      if (std::filesystem::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec) {
        return std::unexpected(failure("couldn't remove", path, ec));
      }
    }
  }
  SearchIndexRoot out{search / kSearchSchemaFolder};
  std::filesystem::create_directories(out.root / "orgs", ec);
  if (ec) return std::unexpected(failure("couldn't create", out.root / "orgs", ec));
  return out;
}

}  // namespace rux::local
