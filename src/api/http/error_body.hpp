// Writing an AppError as an answer.
//
// Every failed request is answered with the body {"error":{...}}: `code`, `message`,
// then `field`, `reason` and `details` when set (never written as null). The direct
// writer keeps that order; the in-memory form (used where an error sits inside a larger
// answer) follows the sorted key order of every other answer.
#pragma once

#include <cstdint>
#include <span>

#include "api/http/response.hpp"
#include "base/app_error.hpp"

namespace boost::json {
class object;
}

namespace rux::http {

struct ErrorBody {
  // The complete answer of an error: its status, a JSON body written straight to bytes,
  // and `retry-after: 2` when the code is `unavailable`.
  [[nodiscard]] static Response to_json(const AppError& error);
  // The same body text, without the answer around it.
  [[nodiscard]] static std::string text(const AppError& error);
};

// Writes the error's detail object under `key` into `into` (the in-memory form).
void write_error_detail(boost::json::object& into, std::string_view key, const AppError& error);

// The answer of routes that show only a few statuses (the public routes, webhooks): the
// error's own body, with code `unavailable` answered 503 and `retry-after: 2`, a status
// in `kept` answered as it is, and any other status answered 500.
[[nodiscard]] Response answer_by_status_class(const AppError& error, std::span<const std::uint16_t> kept);

}  // namespace rux::http
