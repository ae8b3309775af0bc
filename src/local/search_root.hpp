// The search folder of the data root. Index files of another layout are cleared away at
// every start (a layout change rebuilds the index from the content), and the index of
// the current layout lives under `schema-2`, one index per organisation below `orgs`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace rux::local {

inline constexpr std::string_view kSearchSchemaFolder = "schema-2";

// Where the search index keeps its per-organisation indexes. The index itself opens
// them when it first needs one; nothing is opened here.
struct SearchIndexRoot {
  std::filesystem::path root;  // <search>/schema-2
};

// Blocking. In `search`: removes each folder or file named `schema-*` other than
// `schema-2`, a file `checkpoint` and a folder `orgs` (everything under them too), keeps
// every other entry, then creates `schema-2/orgs` with its missing parents. A folder
// that does not exist is created. Fails with the file system's text.
[[nodiscard]] std::expected<SearchIndexRoot, std::string> prepare_search_root(const std::filesystem::path& search);

}  // namespace rux::local
