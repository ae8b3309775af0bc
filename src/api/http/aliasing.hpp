// JSON key aliasing.
//
// Stored fields speak of workspaces, workflows and automations (`workspace_id`,
// `workflow_run_id`), while the API speaks of spaces and flows. Every key holding one of
// those words therefore has an alias (`space_id`, `flow_run_id`): answers carry both
// spellings with one value, and bodies and query strings accept either, the alias
// winning when both come. The rule is computed from the key text alone, so no type
// declares its aliases. Keys naming an outside platform's workspace keep their one form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace boost::json {
class object;
class value;
}  // namespace boost::json

namespace rux::http {

// The alias of `key`, or nothing: the pure rule, uncached.
[[nodiscard]] std::optional<std::string> compute_key_alias(std::string_view key);

// Whether `text` holds one of the words an alias replaces (case-sensitive); a key
// without one has no alias.
[[nodiscard]] bool has_replaced_word(std::string_view text);

// The alias of `key`, cached for the life of the process (the view stays valid). Keys
// without a replaced word answer nothing at once, without touching a cache.
[[nodiscard]] std::optional<std::string_view> aliased_key(std::string_view key);

// Writes `value` under the key's alias (when it has one), then under the key.
void serialize_field_aliased(boost::json::object& into, std::string_view key, boost::json::value value);
void serialize_field_aliased(boost::json::object& into, std::string_view key, std::string_view value);
inline void serialize_field_aliased(boost::json::object& into, std::string_view key, const char* value) {
  serialize_field_aliased(into, key, std::string_view(value));
}

// Before a body object is read as a type with `fields`: the value of each field's alias
// moves onto the field, replacing what the field had.
void accept_aliased_body_keys(boost::json::object& body, std::span<const std::string_view> fields);

// The (alias, field) pair of a query type's field, when the field has an alias that is
// not itself one of the type's fields.
[[nodiscard]] std::optional<std::pair<std::string, std::string_view>> query_key_alias(
    std::span<const std::string_view> fields, std::string_view field);

}  // namespace rux::http
