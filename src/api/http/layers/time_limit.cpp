// The request time limit. Handlers are synchronous, so a request is timed from outside:
// the layer answers with a deferred answer whose work (the rest of the stack) starts
// once the listener is waiting on it, while a timer waits for the deadline; whichever
// comes first completes the answer the outer layers have wrapped. When the deadline wins, the request's stop token is set so that long work can
// give up, and the handler's answer, whenever it comes, is dropped.
#include "api/http/error_body.hpp"
#include "api/http/layers/middleware.hpp"
#include "api/http/route.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

Response timeout_answer() {
  return ErrorBody::to_json(AppError::make(408, "request_timeout", "the request took too long"));
}

// Completes `done` with `outcome` unless the deadline has already answered; a streamed
// body that nobody will read is cancelled so its producer stops.
void complete_or_drop(const Completer& done, detail::Pending::Outcome outcome) {
  if (auto* r = std::get_if<Response>(&outcome)) {
    auto stream = r->stream;
    if (!done.complete(std::move(*r)) && stream) stream->cancel();
    return;
  }
  done.fail(std::get<std::exception_ptr>(std::move(outcome)));
}

class TimeLimitLayer final : public Layer {
 public:
  TimeLimitLayer(std::shared_ptr<const Service> next, std::shared_ptr<const AppState> state)
      : Layer(std::move(next)), state_(std::move(state)) {}

  Answer call(Request& request) const override {
    const auto limit = request_time_limit(request.route, *state_->config);
    auto owner = request.weak_from_this().lock();
    if (!limit || !state_->timers || !owner) return next().call(request);

    auto [answer, done] = Answer::deferred();
    const auto timer = state_->timers->schedule_after(*limit, [done, owner] {
      if (done.complete(timeout_answer())) owner->stop.request_stop();
    });
    // The rest of the stack runs when the answer meets its consumer (the listener),
    // on the consumer's thread: by then the outer layers hold the deferred answer, so
    // the deadline can answer while the handler still runs.
    // The layer holds the timers for as long as it can run: no count of them is taken
    // per request, which every network thread would contend on.
    answer.start_with([this, owner, done, timer, timers = state_->timers.get()] {
      std::optional<Answer> inner;
      try {
        inner.emplace(next().call(*owner));
      } catch (...) {
        // Handed on as the answer's failure, for the panic layer outside.
        timers->cancel(timer);
        done.fail(std::current_exception());
        return;
      }
      std::move(*inner).deliver([done, timer, timers](detail::Pending::Outcome outcome) {
        timers->cancel(timer);
        complete_or_drop(done, std::move(outcome));
      });
    });
    return std::move(answer);
  }

 private:
  std::shared_ptr<const AppState> state_;
};

}  // namespace

std::optional<std::chrono::milliseconds> request_time_limit(const Route* route, const ServiceConfig& config) {
  switch (route ? route->op.time_limit : TimeLimit::Standard) {
    case TimeLimit::Standard: break;
    case TimeLimit::ImageUpload: return config.image_upload_time_limit;
    case TimeLimit::None: return std::nullopt;
  }
  return config.request_time_limit;
}

std::shared_ptr<const Service> limit_request_time_layer(std::shared_ptr<const Service> next,
                                                        std::shared_ptr<const AppState> state) {
  return std::make_shared<TimeLimitLayer>(std::move(next), std::move(state));
}

}  // namespace rux::http
