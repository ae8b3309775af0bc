// The type-specific pieces of a MessageDescriptor, as templates that the generated
// tables instantiate once per message type. Only the generated files include this: the
// tables name the functions (declared `extern template` there) and the generated
// event_ops_N.cpp files instantiate them, a share of the messages each, so that the
// work of compiling them spreads over several translation units.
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

// How a message type held by other messages (as an optional or repeated field) is
// reached inside its holder.
template <class T>
const void* held_get(const void* o) {
  const auto& opt = *static_cast<const std::optional<T>*>(o);
  return opt ? &*opt : nullptr;
}
template <class T>
void* held_make(void* o) {
  auto& opt = *static_cast<std::optional<T>*>(o);
  if (!opt) opt.emplace();
  return &*opt;
}
template <class T>
std::size_t held_size(const void* v) {
  return static_cast<const std::vector<T>*>(v)->size();
}
template <class T>
const void* held_at(const void* v, std::size_t i) {
  return &(*static_cast<const std::vector<T>*>(v))[i];
}
template <class T>
void* held_add(void* v) {
  return &static_cast<std::vector<T>*>(v)->emplace_back();
}

template <class T>
constexpr HeldOps held_ops() {
  return HeldOps{&held_get<T>, &held_make<T>, &held_size<T>, &held_at<T>, &held_add<T>};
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
