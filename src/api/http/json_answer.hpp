// JSON answers: a value written with its object keys in ascending byte order, the order
// every answer of the API lists its keys in.
#pragma once

#include <cstdint>

#include "api/http/response.hpp"

namespace boost::json {
class value;
}

namespace rux::http {

[[nodiscard]] Response json_answer(std::uint16_t status, const boost::json::value& value);

}  // namespace rux::http
