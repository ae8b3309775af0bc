// The handler form of every route: a plain function of the state and what it needs of
// the request, returning Result<answer>. The adapter reads the parameters before the
// handler runs, writes the answer, and maps every error through ErrorBody once, so a
// handler holds neither JSON nor status codes of its own.
//
//   struct SpacePath { std::string organisation_id; std::string space_id; };  // described records
//   struct Rename { std::string name; };
//
//   Result<SpaceView> rename_space(const AppState& state, const Principal& caller,
//                                  Path<SpacePath> path, Body<Rename> body) {
//     return spaces::rename(state, caller, path->space_id, body->name);
//   }
//
//   add_route(routes, {.method = "PATCH", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}",
//                      .operation_id = "renameSpace", .key_scope = "people_only", .statuses = {200, 404}},
//             rename_space);
//
// Parameters after the state (by value or const reference), read in their order; the
// first refusal answers with its own status and the handler does not run:
//   const Principal&  the caller (require_session): 401, 403
//   const Request&    the request itself: headers, the client address, the stop token
//   Path<T>           the path parameters as the record T; its keys must be parameters
//                     of the template, or registration stops the program
//   Query<T>          the query string as the record T (read_query): 400 `invalid_query`
//   Body<T>           the JSON body as the record T (read_json_body): 415, 413, 400,
//                     422 `invalid_body`, either spelling of an aliased key
// Answers:
//   Result<T>         200 with the record T as JSON
//   Result<Reply<T>>  the record T with a chosen status and headers
//   Result<Response>  an answer already written (views with their own JSON writer)
//   Result<void>      204 without a body
//   Result<Stream>    a body produced while it is sent (events, downloads)
// JSON answers list their keys in ascending byte order and carry both spellings of an
// aliased key (api/http/aliasing.hpp). A handler's error is answered by the route's rule
// (Operation::narrow_errors): its own status, or for the routes open to everyone one of
// their few documented statuses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/http/body_stream.hpp"
#include "api/http/error_body.hpp"
#include "api/http/headers.hpp"
#include "api/http/json_body.hpp"
#include "api/http/query_reader.hpp"
#include "api/http/request.hpp"
#include "api/http/require_session.hpp"
#include "api/http/response.hpp"
#include "api/http/route.hpp"
#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace rux::http {

// Parameters read from the request as described records.
template <class T>
struct Path {
  T value;
  const T* operator->() const { return &value; }
  const T& operator*() const { return value; }
};
template <class T>
struct Query {
  T value;
  const T* operator->() const { return &value; }
  const T& operator*() const { return value; }
};
template <class T>
struct Body {
  T value;
  const T* operator->() const { return &value; }
  const T& operator*() const { return value; }
};

// A record answered with another status than 200, or with headers of its own.
template <class T>
struct Reply {
  std::uint16_t status = 200;
  Headers headers;
  T body;
};

// A body produced while it is sent; `headers` carries its content type.
struct Stream {
  std::uint16_t status = 200;
  Headers headers;
  std::shared_ptr<BodyStream> body;
};

// The answer text of a record: its JSON with the aliases of aliased keys added, keys in
// ascending byte order at every level.
template <class T>
[[nodiscard]] std::string answer_json(const T& record);

// The answer of an error of the request's handler, by its route's rule.
[[nodiscard]] Response handler_error_answer(const Request& request, const AppError& error);

// Registers `handler` in the typed form above.
template <class... A, class R>
void add_route(RouteTable& routes, Operation op, Result<R> (*handler)(const AppState&, A...));

// ---------------------------------------------------------------------------------------

namespace detail {

// Whether a record's text holds a word that aliased keys have (values may hold it too).
[[nodiscard]] bool may_hold_aliased_keys(std::string_view record_json);
// A record's text (keys in declaration order) with the alias of each aliased key added
// beside it, in sorted key order.
[[nodiscard]] std::string aliased_answer_text(std::string_view record_json);

// How one handler parameter is read, by its type without reference or const: `Held` is
// what is kept while the others are read, `read` reads it, `pass` hands it on.
template <class P>
struct Param;
template <class A>
using ParamOf = Param<std::remove_cvref_t<A>>;

template <>
struct Param<Principal> {
  using Held = Principal;
  static Result<Principal> read(const AppState& state, Request& request) { return require_session(state, request); }
  static const Principal& pass(Held& held) { return held; }
};

template <>
struct Param<Request> {
  using Held = const Request*;
  static Result<const Request*> read(const AppState&, Request& request) { return &request; }
  static const Request& pass(Held held) { return *held; }
};

template <class T>
inline constexpr auto kRecordKeys = std::apply(
    [](auto... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
    describe(codec::Tag<T>{}).fields);

// Path<T>, Query<T> and Body<T>: a record read whole, then moved into the handler.
template <class W>
struct RecordParam {
  using Held = W;
  static Held&& pass(Held& held) { return std::move(held); }
  template <class T>
  static Result<Held> wrap(Result<T> read) {
    if (!read) return std::unexpected(std::move(read.error()));
    return Held{std::move(*read)};
  }
};

// Every key of T is a parameter of the route's template (checked at registration).
template <class T>
Result<T> read_path(const Request& request) {
  T out;
  bool complete = true;
  std::apply(
      [&](auto... field) {
        (
            [&] {
              static_assert(std::is_same_v<typename decltype(field)::Member, std::string>, "path parameters are texts");
              const auto value = request.param(field.key);
              if (value) {
                out.*field.member = std::string(*value);
              } else {
                complete = false;
              }
            }(),
            ...);
      },
      describe(codec::Tag<T>{}).fields);
  // Registration checked the keys against the template, so this is a fault.
  if (!complete) return std::unexpected(AppError::internal());
  return out;
}

template <class T>
struct Param<Path<T>> : RecordParam<Path<T>> {
  static Result<Path<T>> read(const AppState&, Request& r) { return Param::wrap(read_path<T>(r)); }
};
template <class T>
struct Param<Query<T>> : RecordParam<Query<T>> {
  static Result<Query<T>> read(const AppState&, Request& r) { return Param::wrap(read_query<T>(r)); }
};
template <class T>
struct Param<Body<T>> : RecordParam<Body<T>> {
  static Result<Body<T>> read(const AppState&, Request& r) { return Param::wrap(read_json_body<T>(r)); }
};

template <class T>
inline constexpr bool kIsReply = false;
template <class T>
inline constexpr bool kIsReply<Reply<T>> = true;

template <class P>
inline constexpr bool kIsPath = false;
template <class T>
inline constexpr bool kIsPath<Path<T>> = true;

template <class A>
std::vector<std::string_view> path_keys() {
  using P = std::remove_cvref_t<A>;
  if constexpr (kIsPath<P>) {
    using T = decltype(P::value);
    return {kRecordKeys<T>.begin(), kRecordKeys<T>.end()};
  } else {
    return {};
  }
}

template <class T>
Response success_answer(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Response>) {
    return std::forward<T>(value);  // an answer the handler wrote itself (a view with its own writer)
  } else if constexpr (std::is_same_v<V, Stream>) {
    Response r;
    r.status = value.status;
    r.headers = std::move(value.headers);
    r.stream = std::move(value.body);
    return r;
  } else if constexpr (kIsReply<V>) {
    Response r = Response::json(value.status, answer_json(value.body));
    for (const auto& h : value.headers.entries()) r.headers.add(h.name, h.value);
    return r;
  } else {
    return Response::json(200, answer_json(value));
  }
}

template <class R, class... A, std::size_t... I>
Answer run_typed(Result<R> (*handler)(const AppState&, A...), const AppState& state, Request& request,
                 std::index_sequence<I...>) {
  std::tuple<std::optional<typename ParamOf<A>::Held>...> held;
  std::optional<AppError> refused;
  (
      [&] {
        if (refused) return;
        auto read = ParamOf<A>::read(state, request);
        if (read) {
          std::get<I>(held).emplace(std::move(*read));
        } else {
          refused = std::move(read.error());
        }
      }(),
      ...);
  if (refused) return ErrorBody::to_json(*refused);

  Result<R> result = handler(state, ParamOf<A>::pass(*std::get<I>(held))...);
  if (!result) return handler_error_answer(request, result.error());
  if constexpr (std::is_void_v<R>) {
    Response r;
    r.status = 204;
    return r;
  } else {
    return success_answer(std::move(*result));
  }
}

}  // namespace detail

template <class T>
std::string answer_json(const T& record) {
  std::string text = write_record_sorted(record);
  if (!detail::may_hold_aliased_keys(text)) return text;
  // Rare: a key (or a value) holds a word that aliases replace. The declaration order
  // decides which of two writes to one key stands, so start again from it.
  return detail::aliased_answer_text(write_record(record));
}

template <class... A, class R>
void add_route(RouteTable& routes, Operation op, Result<R> (*handler)(const AppState&, A...)) {
  std::vector<std::string_view> path_keys;
  (
      [&] {
        for (auto key : detail::path_keys<A>()) path_keys.push_back(key);
      }(),
      ...);
  routes.add(
      std::move(op),
      [handler](const AppState& state, Request& request) -> Answer {
        return detail::run_typed(handler, state, request, std::index_sequence_for<A...>{});
      },
      path_keys);
}

}  // namespace rux::http
