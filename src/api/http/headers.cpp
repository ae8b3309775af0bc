#include "api/http/headers.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace rux::http {

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return std::string_view(e.value);
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& e : entries_)
    if (e.name == name) out.emplace_back(e.value);
  return out;
}

void Headers::set(std::string_view name, std::string_view value) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
  if (it == entries_.end()) {
    entries_.push_back(Entry{std::string(name), std::string(value)});
    return;
  }
  it->value.assign(value);
  entries_.erase(std::remove_if(it + 1, entries_.end(), [&](const Entry& e) { return e.name == name; }), entries_.end());
}

void Headers::add(std::string_view name, std::string_view value) {
  entries_.push_back(Entry{std::string(name), std::string(value)});
}

void Headers::add_any_case(std::string_view name, std::string_view value) {
  entries_.push_back(Entry{ascii_lowercase(name), std::string(value)});
}

void Headers::remove(std::string_view name) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }),
                 entries_.end());
}

void Headers::append_to_list(std::string_view name, std::string_view token) {
  for (auto& e : entries_) {
    if (e.name != name) continue;
    // Already listed (compared without case, as list tokens are)?
    std::string_view rest = e.value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (ascii_iequals(item, token)) return;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    e.value += ", ";
    e.value += token;
    return;
  }
  add(name, token);
}

}  // namespace rux::http
