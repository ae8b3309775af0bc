#include "api/http/response.hpp"

namespace rux::http {

Response Response::text(std::uint16_t status, std::string_view content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("content-type", content_type);
  r.body = std::move(body);
  return r;
}

Response Response::json(std::uint16_t status, std::string json) {
  return text(status, "application/json", std::move(json));
}

namespace detail {

bool Pending::complete(Outcome outcome) {
  std::unique_lock lock(mu_);
  if (done_) return false;
  done_ = true;
  if (then_) {
    auto then = std::move(then_);
    lock.unlock();
    then(std::move(outcome));
  } else {
    outcome_ = std::move(outcome);
  }
  return true;
}

void Pending::subscribe(std::function<void(Outcome)> then) {
  std::unique_lock lock(mu_);
  if (outcome_) {
    Outcome o = std::move(*outcome_);
    outcome_.reset();
    lock.unlock();
    then(std::move(o));
    return;
  }
  then_ = std::move(then);
}

}  // namespace detail

std::pair<Answer, Completer> Answer::deferred() {
  auto p = std::make_shared<detail::Pending>();
  return {Answer(p), Completer(p)};
}

Answer Answer::chain(std::function<detail::Pending::Outcome(detail::Pending::Outcome)> step) && {
  auto next = std::make_shared<detail::Pending>();
  pending_->subscribe([next, step = std::move(step)](detail::Pending::Outcome o) mutable {
    try {
      next->complete(step(std::move(o)));
    } catch (...) {
      next->complete(std::current_exception());
    }
  });
  return Answer(std::move(next));
}

void Answer::deliver(std::function<void(detail::Pending::Outcome)> consumer) && {
  if (ready_) {
    consumer(std::move(*ready_));
    return;
  }
  pending_->subscribe(std::move(consumer));
}

}  // namespace rux::http
