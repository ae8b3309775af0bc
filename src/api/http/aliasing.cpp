#include "api/http/aliasing.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include <boost/json.hpp>

#include "base/ascii.hpp"

namespace rux::http {
namespace {

constexpr std::array<std::string_view, 4> kExemptFragments = {
    "google_workspace", "googleworkspace", "google-workspace", "platform_workspace"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kReplacements = {{
    {"workspace", "space"},
    {"Workspace", "Space"},
    {"workflow", "flow"},
    {"Workflow", "Flow"},
    {"automation", "flow"},
    {"Automation", "Flow"},
}};


void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// Aliases are kept for the life of the process so callers hold views without copying.
// The keys are the field names compiled into the program, a small fixed set, so
// neither map is ever pruned.
using AliasMap = std::unordered_map<std::string, std::optional<std::string_view>>;

struct GlobalAliases {
  std::mutex mu;
  AliasMap map;
  std::vector<std::unique_ptr<std::string>> texts;
};

GlobalAliases& global_aliases() {
  static GlobalAliases g;
  return g;
}

}  // namespace

std::optional<std::string> compute_key_alias(std::string_view key) {
  const std::string lower = ascii_lowercase(key);
  for (auto fragment : kExemptFragments)
    if (lower.find(fragment) != std::string::npos) return std::nullopt;
  std::string alias(key);
  for (const auto& [from, to] : kReplacements) replace_all(alias, from, to);
  if (alias == key) return std::nullopt;
  return alias;
}

bool has_replaced_word(std::string_view text) {
  for (const auto& [from, to] : kReplacements)
    if (text.find(from) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string_view> aliased_key(std::string_view key) {
  if (!has_replaced_word(key)) return std::nullopt;
  thread_local AliasMap local;
  if (auto it = local.find(std::string(key)); it != local.end()) return it->second;

  auto& g = global_aliases();
  std::optional<std::string_view> alias;
  {
    std::lock_guard lock(g.mu);
    auto it = g.map.find(std::string(key));
    if (it == g.map.end()) {
      std::optional<std::string_view> computed;
      if (auto a = compute_key_alias(key)) {
        g.texts.push_back(std::make_unique<std::string>(std::move(*a)));
        computed = *g.texts.back();
      }
      it = g.map.emplace(std::string(key), computed).first;
    }
    alias = it->second;
  }
  local.emplace(std::string(key), alias);
  return alias;
}

void serialize_field_aliased(boost::json::object& into, std::string_view key, boost::json::value value) {
  if (auto alias = aliased_key(key)) into[*alias] = value;
  into[key] = std::move(value);
}

void serialize_field_aliased(boost::json::object& into, std::string_view key, std::string_view value) {
  serialize_field_aliased(into, key, boost::json::value(boost::json::string(value)));
}

void accept_aliased_body_keys(boost::json::object& body, std::span<const std::string_view> fields) {
  for (const std::string_view field : fields) {
    const auto alias = compute_key_alias(field);
    if (!alias || std::find(fields.begin(), fields.end(), *alias) != fields.end()) continue;
    auto it = body.find(*alias);
    if (it == body.end()) continue;
    boost::json::value v = std::move(it->value());
    body.erase(it);
    body[field] = std::move(v);
  }
}

std::optional<std::pair<std::string, std::string_view>> query_key_alias(std::span<const std::string_view> fields,
                                                                        std::string_view field) {
  auto alias = compute_key_alias(field);
  if (!alias || std::find(fields.begin(), fields.end(), *alias) != fields.end()) return std::nullopt;
  return std::pair<std::string, std::string_view>(std::move(*alias), field);
}

}  // namespace rux::http
