// Headers of a request or an answer: names kept in lower case (HTTP names are
// case-insensitive, and one spelling makes every lookup a plain compare), values as
// received. Several entries may share a name; order is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rux::http {

class Headers {
 public:
  struct Entry {
    std::string name;  // lower case
    std::string value;
  };

  // The first value of `name` (lower case), if any.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return find(name).has_value(); }
  // Every value of `name`, in order.
  [[nodiscard]] std::vector<std::string_view> all(std::string_view name) const;

  // Replaces every entry of `name` with one holding `value`.
  void set(std::string_view name, std::string_view value);
  // Adds an entry, keeping those already there.
  void add(std::string_view name, std::string_view value);
  // Adds `name` as it comes from outside: lower-cased first.
  void add_any_case(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  // Adds `token` to the comma-separated list of `name` unless it is there already.
  void append_to_list(std::string_view name, std::string_view token);

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace rux::http
