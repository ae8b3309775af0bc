#include "core/domain/files/entry_names.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "base/unicode_text.hpp"
#include "records/file_records.hpp"

namespace rux {
namespace {

constexpr std::string_view kLengthMessage = "a name has 1-255 characters";
constexpr std::string_view kSlashMessage = "a name can't contain slashes or control characters";

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool ends_with_ascii_folded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

AppError conflict_with_holder(std::uint16_t status, std::string_view code, std::string_view message,
                              std::string_view key, std::string_view id) {
  boost::json::object details;
  details[key] = id;
  return AppError::make(status, code, message).with_details(std::move(details));
}

}  // namespace

AppError invalid_name_error(std::string_view reason, std::string_view message) {
  AppError e = AppError::make(422, "invalid_name", message).with_field("name");
  e.reason = std::string(reason);
  return e;
}

Result<std::string> validate_entry_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(invalid_name_error("required", kLengthMessage));
  if (count_scalars(trimmed) > kMaxEntryNameChars) {
    boost::json::object details;
    details["max"] = kMaxEntryNameChars;
    return std::unexpected(invalid_name_error("too_long", kLengthMessage).with_details(std::move(details)));
  }
  if (trimmed == "." || trimmed == "..")
    return std::unexpected(invalid_name_error("name_reserved", "a name can't be . or .."));
  if (trimmed.find_first_of("/\\") != std::string_view::npos)
    return std::unexpected(invalid_name_error("name_has_slash", kSlashMessage));
  for (std::size_t at = 0; at < trimmed.size();)
    if (is_control(next_scalar(trimmed, at)))
      return std::unexpected(invalid_name_error("control_characters", kSlashMessage));
  return std::string(trimmed);
}

// The one key rule of the service; the stores call it under its record-level name.
std::string entry_name_key(std::string_view name) { return name_key(name); }

std::string name_with_suffix(std::string_view name, std::string_view suffix) {
  const std::size_t dot = name.rfind('.');
  std::string out;
  if (dot != std::string_view::npos && dot != 0) {
    out.append(name.substr(0, dot)).append(" (").append(suffix).append(")").append(name.substr(dot));
  } else {
    out.append(name).append(" (").append(suffix).append(")");
  }
  return out;
}

std::optional<std::string> flow_name_stem(std::string_view name) {
  for (const std::string_view suffix : {std::string_view(".rux-flow.yaml"), std::string_view(".rux-workflow.yaml")})
    if (ends_with_ascii_folded(name, suffix)) return std::string(name.substr(0, name.size() - suffix.size()));
  return std::nullopt;
}

std::optional<std::string> find_free_name(std::string_view name,
                                          const std::set<std::string, std::less<>>& taken_keys) {
  for (int k = 2; k <= 100; ++k) {
    std::string candidate = name_with_suffix(name, std::to_string(k));
    if (!taken_keys.contains(entry_name_key(candidate))) return candidate;
  }
  return std::nullopt;
}

AppError name_taken_error(std::string_view existing_id) {
  return conflict_with_holder(409, "name_taken", "an entry with this name already exists here", "existing_id",
                              existing_id);
}

AppError drop_box_conflict_error(std::string_view existing_id) {
  return conflict_with_holder(409, "drop_box_conflict",
                              "something your space didn't create already has this name there; choose another name",
                              "existing_id", existing_id);
}

AppError version_conflict_error(std::optional<std::string_view> current_version_id) {
  return conflict_with_holder(412, "version_conflict",
                              "the file has a newer version than the one this edit started from",
                              "current_version_id", current_version_id.value_or(""));
}

AppError drop_box_forbidden_error() {
  return AppError::make(403, "drop_box_forbidden", "your space can only change what it created in this space");
}

AppError precondition_failed_error(std::string_view current_plain_json) {
  boost::json::object details;
  boost::system::error_code ec;
  boost::json::value current = boost::json::parse(current_plain_json, ec);
  details["current"] = ec ? boost::json::value(nullptr) : std::move(current);
  return AppError::make(412, "precondition_failed", "it was changed since you loaded it")
      .with_details(std::move(details));
}

}  // namespace rux
