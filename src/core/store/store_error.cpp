#include "core/store/store_error.hpp"

#include "base/app_error.hpp"

namespace rux::store {

namespace {
const std::vector<std::string> kNoCauses;
}  // namespace

StoreError StoreError::backend(std::string message) { return StoreError(Backend{{std::move(message)}, false}); }

StoreError StoreError::transient(std::string message) { return StoreError(Backend{{std::move(message)}, true}); }

StoreError StoreError::context(std::string context) && {
  if (auto* backend = std::get_if<Backend>(&value_)) {
    backend->causes.insert(backend->causes.begin(), std::move(context));
  }
  return std::move(*this);
}

std::string_view StoreError::conflict_name() const {
  const auto* conflict = std::get_if<Conflict>(&value_);
  return conflict ? conflict->name : std::string_view();
}

const std::vector<std::string>& StoreError::causes() const {
  const auto* backend = std::get_if<Backend>(&value_);
  return backend ? backend->causes : kNoCauses;
}

bool StoreError::is_transient() const {
  const auto* backend = std::get_if<Backend>(&value_);
  return backend != nullptr && backend->transient;
}

std::string StoreError::text() const {
  if (const auto* conflict = std::get_if<Conflict>(&value_)) {
    return std::string(conflict->name) + " already exists";
  }
  const auto& causes = std::get<Backend>(value_).causes;
  return causes.empty() ? std::string() : causes.front();
}

std::string StoreError::chain_text() const {
  if (is_conflict()) return text();
  std::string out;
  for (const auto& cause : causes()) {
    if (!out.empty()) out += ": ";
    out += cause;
  }
  return out;
}

bool store_error_is_unavailable(const StoreError& error) { return error.is_transient(); }

AppError store_error_to_app_error(StoreError error) {
  if (error.is_conflict()) return AppError::make(409, "conflict", error.text());
  if (store_error_is_unavailable(error)) {
    return AppError::make(503, "unavailable", "the service is briefly unavailable, try again shortly");
  }
  return AppError::internal();
}

}  // namespace rux::store
