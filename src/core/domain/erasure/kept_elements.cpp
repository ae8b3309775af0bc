#include "core/domain/erasure/kept_elements.hpp"

#include <boost/json/object.hpp>

namespace rux {

std::optional<boost::json::value> KeptElements::next_kept_element() {
  while (next_ < array_.size()) {
    const boost::json::value& element = array_[next_++];
    const boost::json::object* object = element.if_object();
    const boost::json::value* user = object != nullptr ? object->if_contains("user_id") : nullptr;
    if (user != nullptr && user->is_string() && user->get_string() == user_id_) continue;
    return element;
  }
  return std::nullopt;
}

}  // namespace rux
