// Pages of store listings: a request names an exclusive cursor (none for the first
// page) and a page size; a page answers the records and the cursor of the next page,
// none when nothing follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rux::store {

struct PageRequest {
  std::optional<std::string> cursor;
  std::uint32_t limit = 0;
};

template <class T>
struct Page {
  std::vector<T> items;
  std::optional<std::string> next_cursor;
};

}  // namespace rux::store
