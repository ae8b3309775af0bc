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

Pending::Outcome Pending::apply(std::vector<Step>& steps, Outcome outcome) {
  for (auto& step : steps) {
    try {
      outcome = step(std::move(outcome));
    } catch (...) {
      outcome = std::current_exception();
    }
  }
  return outcome;
}

bool Pending::complete(Outcome outcome) {
  std::unique_lock lock(mu_);
  if (done_) return false;
  done_ = true;
  if (then_) {
    auto then = std::move(then_);
    auto steps = std::move(steps_);
    lock.unlock();
    then(apply(steps, std::move(outcome)));
  } else {
    outcome_ = std::move(outcome);
  }
  return true;
}

void Pending::add_step(Step step) {
  std::lock_guard lock(mu_);
  steps_.push_back(std::move(step));
}

std::optional<Pending::Outcome> Pending::take_if_complete() {
  std::unique_lock lock(mu_);
  if (!outcome_ || then_) return std::nullopt;
  Outcome o = std::move(*outcome_);
  outcome_.reset();
  auto steps = std::move(steps_);
  // Taken: nothing else may consume this state now.
  then_ = [](Outcome) {};
  lock.unlock();
  return apply(steps, std::move(o));
}

void Pending::subscribe(std::function<void(Outcome)> then) {
  std::unique_lock lock(mu_);
  auto start = std::move(start_);
  start_ = nullptr;
  if (outcome_) {
    Outcome o = std::move(*outcome_);
    outcome_.reset();
    auto steps = std::move(steps_);
    lock.unlock();
    then(apply(steps, std::move(o)));
    return;
  }
  then_ = std::move(then);
  lock.unlock();
  if (start) start();
}

void Pending::set_start(std::function<void()> start) {
  std::lock_guard lock(mu_);
  start_ = std::move(start);
}

void Pending::abandon() {
  std::function<void()> start;  // destroyed outside the lock: it may own this state
  std::lock_guard lock(mu_);
  if (then_) return;  // delivered
  start = std::move(start_);
  start_ = nullptr;
}

}  // namespace detail

Answer::~Answer() {
  if (pending_) pending_->abandon();
}

std::pair<Answer, Completer> Answer::deferred() {
  auto p = std::make_shared<detail::Pending>();
  return {Answer(p), Completer(p)};
}

Answer Answer::chain(detail::Pending::Step step) && {
  pending_->add_step(std::move(step));
  return Answer(std::move(pending_));
}

void Answer::settle() {
  auto outcome = pending_->take_if_complete();
  if (!outcome) return;
  if (auto* r = std::get_if<Response>(&*outcome)) {
    ready_ = std::move(*r);
    pending_.reset();
    return;
  }
  // A failure stays deferred (rare: a layer's rewrite threw); hand it on as it is.
  auto [answer, completer] = deferred();
  completer.fail(std::get<std::exception_ptr>(std::move(*outcome)));
  *this = std::move(answer);
}

void Answer::deliver(std::function<void(detail::Pending::Outcome)> consumer) && {
  if (ready_) {
    consumer(std::move(*ready_));
    return;
  }
  pending_->subscribe(std::move(consumer));
}

}  // namespace rux::http
