#include "api/http/json_answer.hpp"

#include <boost/json/value.hpp>

#include "base/json_writer.hpp"

namespace rux::http {

Response json_answer(std::uint16_t status, const boost::json::value& value) {
  return Response::json(status, to_json_text(value, KeyOrder::Sorted));
}

}  // namespace rux::http
