#include "base/size_name.hpp"

namespace rux {

std::string size_name_decode_error(std::string_view name) {
  std::string message(name);
  message += " is not a size name (";
  message += kSizeNamePattern;
  message += ')';
  return message;
}

}  // namespace rux
