#include "core/domain/spaces/space_rules.hpp"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>
#include <memory>
#include <set>

#include "base/unicode_text.hpp"
#include "base/validators.hpp"

namespace rux {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Zone ids that the bundled ICU data lists but the IANA database does not: ICU's own
// three-letter ids, the SystemV zones and two names IANA dropped.
constexpr std::array<std::string_view, 26> kIcuOnlyZones = {
    "ACT", "AET", "AGT", "ART", "AST", "BET", "BST", "CAT", "CNT", "CST", "CTT", "EAT", "ECT",
    "IET", "IST", "JST", "MIT", "NET", "NST", "PLT", "PNT", "PRT", "PST", "SST", "VST", "US/Pacific-New"};

bool is_icu_only_zone(std::string_view id) {
  return id.starts_with("SystemV/") || id == "Canada/East-Saskatchewan" ||
         std::find(kIcuOnlyZones.begin(), kIcuOnlyZones.end(), id) != kIcuOnlyZones.end();
}

// Every zone name of the IANA database that the ICU data knows, read once.
const std::set<std::string, std::less<>>& iana_zone_names() {
  static const auto names = [] {
    std::set<std::string, std::less<>> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return out;
    const char* id = nullptr;
    std::int32_t length = 0;
    while ((id = ids->next(&length, status)) != nullptr && U_SUCCESS(status)) {
      const std::string_view name(id, static_cast<std::size_t>(length));
      if (!is_icu_only_zone(name)) out.emplace(name);
    }
    return out;
  }();
  return names;
}

}  // namespace

Result<std::string> validate_workspace_name(std::string_view text) {
  return validate_text("name", text, kMaxWorkspaceNameChars);
}

Result<std::string> validate_workspace_description(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (count_scalars(trimmed) > kMaxWorkspaceDescriptionChars) {
    boost::json::object details;
    details["max"] = kMaxWorkspaceDescriptionChars;
    return std::unexpected(
        AppError::validation("description", "too_long", "description must be at most 500 characters")
            .with_details(std::move(details)));
  }
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = next_scalar(trimmed, i);
    if (c != U'\t' && c != U'\n' && is_control(c))
      return std::unexpected(AppError::validation("description", "control_characters",
                                                  "description must not contain control characters"));
  }
  return std::string(trimmed);
}

Result<std::string> validate_workspace_colour(std::string_view text) {
  const std::string_view value = trim_white_space(text);
  auto refuse = [] {
    return std::unexpected(
        AppError::validation("colour", "invalid_colour", "colour must be #rrggbb or a colour token name"));
  };
  if (value.empty()) return refuse();
  std::string colour(value);
  if (value.size() == 7 && value[0] == '#' && std::all_of(value.begin() + 1, value.end(), is_hex_digit)) {
    std::transform(colour.begin(), colour.end(), colour.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return colour;
  }
  const bool token = value.size() <= kMaxColourTokenChars && std::all_of(value.begin(), value.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
                     });
  if (!token) return refuse();
  return colour;
}

bool is_iana_time_zone(std::string_view name) { return iana_zone_names().contains(name); }

Result<std::string> validate_time_zone(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (is_iana_time_zone(trimmed)) return std::string(trimmed);
  return std::unexpected(AppError::make(
      422, "invalid_time_zone", debug_quoted(trimmed) + " is not an IANA time zone such as Europe/Berlin"));
}

std::string view_time_zone(const std::optional<std::string>& stored) {
  if (stored && is_iana_time_zone(*stored)) return *stored;
  return std::string(kFallbackTimeZone);
}

std::string_view default_workspace_name(std::optional<Locale> language) {
  switch (language.value_or(Locale::En)) {
    case Locale::En: return "General";
    case Locale::De: return "Allgemein";
    case Locale::Fr: return "Général";
    case Locale::Es: return "General";
    case Locale::It: return "Generale";
    case Locale::El: return "Γενικά";
    case Locale::Hu: return "Általános";
  }
  return "General";
}

bool if_match_matches(std::optional<std::string_view> header, std::int64_t revision) {
  if (!header) return true;
  const std::string_view raw = *header;
  const bool visible = std::all_of(raw.begin(), raw.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
  if (!visible) return true;
  std::string_view value = raw;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value == "*") return true;
  if (value.starts_with("W/")) value.remove_prefix(2);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value == "r" + std::to_string(revision);
}

std::vector<WorkspaceMemberRecord> initial_member_records(std::string_view organisation_id,
                                                          std::string_view workspace_id,
                                                          std::span<const InitialMember> members, Timestamp at) {
  std::vector<WorkspaceMemberRecord> out;
  out.reserve(members.size());
  for (const InitialMember& m : members) {
    WorkspaceMemberRecord record;
    record.organisation_id = std::string(organisation_id);
    record.workspace_id = std::string(workspace_id);
    record.user_id = m.user_id;
    record.workspace_role = m.role;
    record.joined_via = m.joined_via;
    record.added_by = std::nullopt;
    record.joined_at = at;
    record.updated_at = at;
    record.member_type = MemberType::User;
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace rux
