// The type-specific pieces of a MessageDescriptor, as templates that the generated
// tables instantiate once per message type. Only event_tables.cpp includes this.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "proto/descriptor.hpp"

namespace rux::events::detail {

template <class T>
void* create() {
  return new T();
}
template <class T>
void* clone(const void* m) {
  return new T(*static_cast<const T*>(m));
}
template <class T>
void destroy(void* m) {
  delete static_cast<T*>(m);
}
template <class T>
bool equal(const void* a, const void* b) {
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

template <class T>
constexpr HeldOps held_ops() {
  return HeldOps{
      +[](const void* o) -> const void* {
        const auto& opt = *static_cast<const std::optional<T>*>(o);
        return opt ? &*opt : nullptr;
      },
      +[](void* o) -> void* {
        auto& opt = *static_cast<std::optional<T>*>(o);
        if (!opt) opt.emplace();
        return &*opt;
      },
      +[](const void* v) -> std::size_t { return static_cast<const std::vector<T>*>(v)->size(); },
      +[](const void* v, std::size_t i) -> const void* { return &(*static_cast<const std::vector<T>*>(v))[i]; },
      +[](void* v) -> void* { return &static_cast<std::vector<T>*>(v)->emplace_back(); },
  };
}

template <class T>
constexpr HeldOps no_held_ops() {
  return HeldOps{};
}

template <class T>
constexpr MessageDescriptor describe(std::string_view name, std::uint16_t index,
                                     std::span<const FieldDescriptor> fields, HeldOps held) {
  return MessageDescriptor{name, index, fields, &create<T>, &clone<T>, &destroy<T>, &equal<T>, held};
}

}  // namespace rux::events::detail
