// KeyedTable: the table shape of most in-memory stores: records under a key of N texts,
// kept in ascending key order (texts compared byte by byte, field by field, so a text
// sorts before every longer text it begins), looked up by borrowed texts without
// building a key, and scanned by a leading part of the key.
//
// Reads hand out copies; `find_mutable` is for an operation that changes a record in
// place under the store's lock and never lets the pointer escape it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux::store::memory {

template <std::size_t N, class Value>
class KeyedTable {
 public:
  using Key = std::array<std::string, N>;
  using KeyView = std::array<std::string_view, N>;
  template <std::size_t M>
  using Prefix = std::array<std::string_view, M>;

  [[nodiscard]] std::optional<Value> find(const KeyView& key) const {
    auto it = rows_.find(key);
    if (it == rows_.end()) return std::nullopt;
    return it->second;
  }
  [[nodiscard]] Value* find_mutable(const KeyView& key) {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] const Value* find_stored(const KeyView& key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool contains(const KeyView& key) const { return rows_.find(key) != rows_.end(); }

  // Stores `value` under the key, replacing what was there.
  Value& put(const KeyView& key, Value value) {
    auto it = rows_.find(key);
    if (it != rows_.end()) {
      it->second = std::move(value);
      return it->second;
    }
    return rows_.emplace(owned(key), std::move(value)).first->second;
  }
  // The record under the key, created from `make()` when absent.
  template <class Make>
  Value& find_or_insert(const KeyView& key, Make&& make) {
    auto it = rows_.find(key);
    if (it != rows_.end()) return it->second;
    return rows_.emplace(owned(key), make()).first->second;
  }
  // Removes the record under the key; false when there was none.
  bool erase(const KeyView& key) {
    auto it = rows_.find(key);
    if (it == rows_.end()) return false;
    rows_.erase(it);
    return true;
  }

  // Calls `visit(key, value)` for every record whose key begins with `prefix`, in key
  // order. M may be 0 (every record).
  template <std::size_t M, class Visit>
  void for_each(const Prefix<M>& prefix, Visit&& visit) const {
    for (auto it = first_with(prefix); it != rows_.end() && starts_with(it->first, prefix); ++it) {
      visit(it->first, it->second);
    }
  }
  // Copies of the records whose key begins with `prefix`, in key order.
  template <std::size_t M>
  [[nodiscard]] std::vector<Value> list(const Prefix<M>& prefix) const {
    std::vector<Value> out;
    for_each(prefix, [&](const Key&, const Value& value) { out.push_back(value); });
    return out;
  }
  // Removes every record whose key begins with `prefix`, and those for which `drop`
  // answers true when one is given; answers how many went.
  template <std::size_t M>
  std::size_t erase_prefix(const Prefix<M>& prefix) {
    return erase_prefix_if(prefix, [](const Key&, const Value&) { return true; });
  }
  template <std::size_t M, class Drop>
  std::size_t erase_prefix_if(const Prefix<M>& prefix, Drop&& drop) {
    std::size_t erased = 0;
    for (auto it = first_with(prefix); it != rows_.end() && starts_with(it->first, prefix);) {
      if (drop(it->first, it->second)) {
        it = rows_.erase(it);
        ++erased;
      } else {
        ++it;
      }
    }
    return erased;
  }

  [[nodiscard]] std::size_t size() const { return rows_.size(); }

 private:
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](std::string_view x, std::string_view y) { return x < y; });
    }
  };

  static Key owned(const KeyView& key) {
    Key out;
    std::copy(key.begin(), key.end(), out.begin());
    return out;
  }
  template <std::size_t M>
  auto first_with(const Prefix<M>& prefix) const {
    static_assert(M <= N);
    KeyView lowest{};  // empty texts sort first
    std::copy(prefix.begin(), prefix.end(), lowest.begin());
    return rows_.lower_bound(lowest);
  }
  template <std::size_t M>
  static bool starts_with(const Key& key, const Prefix<M>& prefix) {
    return std::equal(prefix.begin(), prefix.end(), key.begin(),
                      [](std::string_view p, const std::string& k) { return p == k; });
  }

  std::map<Key, Value, Less> rows_;
};

}  // namespace rux::store::memory
