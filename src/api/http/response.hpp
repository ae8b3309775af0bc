// Response and Answer: what a handler or a layer gives back.
//
// A Response is a status, headers and a body that is either held whole (`body`) or
// produced while it is sent (`stream`). An Answer is a Response that exists now (the
// common case: every ordinary handler) or one that something else completes later (a
// handler waiting for a job's outcome, a request past its time limit). Layers that
// rewrite answers use `map`, which runs at once for a ready answer, so the common path
// neither allocates nor waits.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/http/body_stream.hpp"
#include "api/http/headers.hpp"

namespace rux::http {

struct Response {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<BodyStream> stream;  // when set, the body comes from here and `body` is unused

  [[nodiscard]] static Response text(std::uint16_t status, std::string_view content_type, std::string body);
  // A JSON answer; `json` is the finished text.
  [[nodiscard]] static Response json(std::uint16_t status, std::string json);
};

namespace detail {

// The shared state of a deferred answer: completed once, by whoever comes first. The
// rewrites of the layers it passes on its way out are kept as steps on this one state
// and run in order when the outcome meets its consumer, so a deferred answer costs one
// state however many layers it crosses.
class Pending {
 public:
  using Outcome = std::variant<Response, std::exception_ptr>;
  using Step = std::function<Outcome(Outcome)>;

  // True when this call completed the answer; later calls are ignored.
  bool complete(Outcome outcome);
  // Adds a rewrite, run after those added before.
  void add_step(Step step);
  // The outcome with its steps applied, when the answer is complete and nobody has
  // subscribed: the answer can then go on as a ready one.
  [[nodiscard]] std::optional<Outcome> take_if_complete();
  // Runs `then` with the outcome, now if it exists, else on completion. The first
  // subscription runs the start function, if any, on the subscribing thread.
  void subscribe(std::function<void(Outcome)> then);
  // Work that produces the outcome, run once the final consumer is in place.
  void set_start(std::function<void()> start);
  // The answer was dropped before it met a consumer: its work never starts. The work
  // may hold a completer of this very state, so keeping it would keep both forever.
  void abandon();

 private:
  static Outcome apply(std::vector<Step>& steps, Outcome outcome);

  std::mutex mu_;
  std::optional<Outcome> outcome_;
  std::vector<Step> steps_;
  std::function<void(Outcome)> then_;
  std::function<void()> start_;
  bool done_ = false;
};

}  // namespace detail

// Completes a deferred Answer. Copies share the answer; the first completion wins.
class Completer {
 public:
  explicit Completer(std::shared_ptr<detail::Pending> p) : pending_(std::move(p)) {}
  bool complete(Response r) const { return pending_->complete(std::move(r)); }
  bool fail(std::exception_ptr e) const { return pending_->complete(std::move(e)); }

 private:
  std::shared_ptr<detail::Pending> pending_;
};

class Answer {
 public:
  Answer(Response r) : ready_(std::move(r)) {}  // NOLINT: a Response is an answer
  Answer(Answer&&) noexcept = default;
  Answer& operator=(Answer&&) noexcept = default;
  ~Answer();

  // An answer to be completed later through the Completer.
  [[nodiscard]] static std::pair<Answer, Completer> deferred();
  // Makes `start` run when this deferred answer meets its final consumer (deliver), on
  // the consumer's thread. The layers between have added their rewrites by then, so
  // whatever completes the answer first (the work, or a timer racing it) is answered
  // at once, while the work runs on the thread that would have run it anyway.
  void start_with(std::function<void()> start) { pending_->set_start(std::move(start)); }

  [[nodiscard]] bool is_ready() const { return ready_.has_value(); }
  // The response of a ready answer.
  [[nodiscard]] Response& response() { return *ready_; }

  // Rewrites the response once it exists. An exception thrown by `f` on a deferred
  // answer becomes the answer's failure, for the panic layer to catch.
  template <class F>
  [[nodiscard]] Answer map(F&& f) && {
    if (!ready_) settle();
    if (ready_) return Answer(f(std::move(*ready_)));
    return std::move(*this).chain([f = std::forward<F>(f)](detail::Pending::Outcome o) mutable -> detail::Pending::Outcome {
      if (auto* r = std::get_if<Response>(&o)) return f(std::move(*r));
      return o;
    });
  }

  // Turns a failure of a deferred answer into a response.
  template <class F>
  [[nodiscard]] Answer recover(F&& f) && {
    if (ready_) return std::move(*this);
    return std::move(*this).chain([f = std::forward<F>(f)](detail::Pending::Outcome o) mutable -> detail::Pending::Outcome {
      if (auto* e = std::get_if<std::exception_ptr>(&o)) return f(*e);
      return o;
    });
  }

  // Hands the outcome to its final consumer: now when ready, else on completion.
  void deliver(std::function<void(detail::Pending::Outcome)> consumer) &&;

 private:
  explicit Answer(std::shared_ptr<detail::Pending> p) : pending_(std::move(p)) {}
  Answer chain(detail::Pending::Step step) &&;
  // Becomes a ready answer when the deferred one has already completed with a response.
  void settle();

  std::optional<Response> ready_;
  std::shared_ptr<detail::Pending> pending_;
};

}  // namespace rux::http
