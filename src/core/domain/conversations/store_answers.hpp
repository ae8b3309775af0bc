// A store's answer as a domain result: its failure mapped the one way every store
// failure is (store_error_to_app_error). Internal to the conversation people code.
#pragma once

#include <type_traits>
#include <utility>

#include "base/app_error.hpp"
#include "core/store/store_error.hpp"

namespace rux::conversations_detail {

template <class T>
[[nodiscard]] Result<T> from_store(store::StoreResult<T> r) {
  if (!r) return std::unexpected(store::store_error_to_app_error(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace rux::conversations_detail
