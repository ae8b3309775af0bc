// Erasing a person from stored JSON lists: the walk over an array that skips the
// person's own entries (objects whose `user_id` is their id) and gives deep copies of
// everything else, so the erasure can write the array back without them. The array
// itself is not changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace rux {

class KeptElements {
 public:
  // Both must outlive the walk.
  KeptElements(const boost::json::array& array, std::string_view user_id) : array_(array), user_id_(user_id) {}

  // The next element that does not name the person, or none at the end. A string equal
  // to the id, an object without `user_id` or with a `user_id` that is not that exact
  // string is kept.
  [[nodiscard]] std::optional<boost::json::value> next_kept_element();

 private:
  const boost::json::array& array_;
  std::string_view user_id_;
  std::size_t next_ = 0;
};

}  // namespace rux
