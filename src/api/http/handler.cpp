#include "api/http/handler.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "api/http/aliasing.hpp"
#include "api/http/error_body.hpp"
#include "base/json_writer.hpp"

namespace rux::http {
namespace {

// Each object's keys in their order, each aliased key's alias written before it, so that
// of two writes to one key the later field's value stands, as field-by-field writing
// would leave it.
boost::json::value with_aliases(boost::json::value value) {
  if (auto* object = value.if_object()) {
    boost::json::object out;
    out.reserve(object->size());
    for (auto& [key, v] : *object) serialize_field_aliased(out, key, with_aliases(std::move(v)));
    return out;
  }
  if (auto* array = value.if_array())
    for (auto& item : *array) item = with_aliases(std::move(item));
  return value;
}

}  // namespace

Response handler_error_answer(const Request& request, const AppError& error) {
  if (request.route == nullptr || !request.route->op.narrow_errors) return ErrorBody::to_json(error);
  std::vector<std::uint16_t> kept;
  for (const auto status : request.route->op.statuses)
    if (status >= 400) kept.push_back(status);
  return answer_by_status_class(error, kept);
}

namespace detail {

bool may_hold_aliased_keys(std::string_view record_json) { return has_replaced_word(record_json); }

std::string aliased_answer_text(std::string_view record_json) {
  return to_json_text(with_aliases(boost::json::parse(record_json)), KeyOrder::Sorted);
}

}  // namespace detail
}  // namespace rux::http
