#include "base/size_name.hpp"

#include <cstdio>
#include <cstdlib>

namespace rux {

std::string size_name_decode_error(std::string_view name) {
  std::string message(name);
  message += " is not a size name (";
  message += kSizeNamePattern;
  message += ')';
  return message;
}

SizeName SizeName::parse(std::string_view text) {
  auto name = try_parse(text);
  if (!name) {
    std::fputs("not a size name\n", stderr);
    std::abort();
  }
  return *name;
}

}  // namespace rux
