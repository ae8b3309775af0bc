#include "core/domain/organisations/shared_rules.hpp"

#include <algorithm>
#include <array>

#include <boost/json.hpp>

#include "base/page_cursor.hpp"
#include "base/unicode_text.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/turn_jobs.hpp"
#include "records/conversation_records.hpp"
#include "records/job_record.hpp"

namespace rux {
namespace {

struct ImageCodeStatus {
  std::string_view code;
  std::uint16_t status;
};

constexpr std::array<ImageCodeStatus, 15> kImageCodeStatuses = {{
    {"forbidden", 403},        {"access_revoked", 403},        {"no_image_provider", 403},
    {"not_found", 404},        {"too_large", 422},             {"image_refused", 422},
    {"invalid_input", 422},    {"unsupported_type", 422},      {"file_scanning", 409},
    {"file_quarantined", 409}, {"file_scan_failed", 409},      {"billing_restricted", 402},
    {"usage_limit_reached", 402}, {"storage_limit_reached", 413}, {"image_failed", 502},
}};

bool is_credential_name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

AppError image_service_error(std::string_view code, std::string_view message) {
  for (const auto& entry : kImageCodeStatuses) {
    if (entry.code == code) return AppError::make(entry.status, code, message);
  }
  return AppError::make(503, "images_unavailable", message);
}

PlaceholderRecord new_placeholder(std::string id, std::string organisation_id, ChatPlatform platform,
                                  std::string platform_workspace_id, std::string platform_user_id, Timestamp now) {
  return PlaceholderRecord{.id = std::move(id),
                           .organisation_id = std::move(organisation_id),
                           .platform = platform,
                           .platform_workspace_id = std::move(platform_workspace_id),
                           .platform_user_id = std::move(platform_user_id),
                           .display_name = {},
                           .created_at = now};
}

bool placeholder_time_is_stale(const std::optional<Timestamp>& at, Timestamp reference) {
  return !at || *at < reference.plus_seconds(-kPlaceholderStaleSeconds);
}

std::map<std::string, std::vector<std::string>> group_texts(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, value] : pairs) out[key].push_back(value);
  return out;
}

Result<std::string> set_reply_text(std::string_view messages_json, std::string_view text) {
  boost::system::error_code ec;
  boost::json::value messages = boost::json::parse(messages_json, ec);
  if (ec || !messages.is_array()) return std::unexpected(AppError::internal());
  auto& list = messages.get_array();
  if (!list.empty()) {
    if (auto* first = list[0].if_object()) {
      if (auto* content = first->if_contains("content"); content && content->is_array()) {
        auto& blocks = content->get_array();
        // Stored replies always hold an object there; anything else is left as it is.
        if (blocks.size() >= 2 && blocks[1].is_object()) blocks[1].get_object()["text"] = text;
      }
    }
  }
  return boost::json::serialize(messages);
}

std::string former_member_mention(std::string_view erased_user_id, std::string_view replacement_id,
                                  std::string_view link_user_id, std::string_view link) {
  if (link_user_id != erased_user_id) return std::string(link);
  return "[@Former member](rux-user:" + std::string(replacement_id) + ")";
}

ActorRef turn_job_actor(const JobRecord& job) {
  ActorRef actor{.type = ActorKind::User, .id = job.created_by.value_or("")};
  if (const auto* payload = job.payload.if_object()) {
    if (const auto* type = payload->if_contains("principal_type");
        type && type->is_string() && type->get_string() == "service_identity") {
      actor.type = ActorKind::ServiceIdentity;
    }
  }
  return actor;
}

bool is_conversation_turn_job(const Principal& caller, const ConversationRecord& conversation, const JobRecord& job,
                              bool any_author) {
  if (!jobs::is_agent_turn_job(job.job_type)) return false;
  if (job.resource_id != conversation.id) return false;
  if (job.organisation_id != caller.organisation_id()) return false;
  return any_author || job.created_by == conversation.user_id || job.created_by == caller.user_id();
}

Result<std::string> check_credential_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(AppError::validation("name", "required", "name must not be empty"));
  const bool ok = trimmed.size() <= 64 && trimmed.front() != '-' && trimmed.back() != '-' &&
                  std::all_of(trimmed.begin(), trimmed.end(), is_credential_name_byte);
  if (!ok) {
    return std::unexpected(
        AppError::validation("name", "invalid_credential_name",
                             "name must be 1-64 lowercase letters, digits or '-', not starting or ending with '-'"));
  }
  return std::string(trimmed);
}

std::string credential_last4(std::string_view secret) {
  return std::string(secret.substr(secret.size() >= 4 ? secret.size() - 4 : 0));
}

std::string approval_list_cursor(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined += '/';
  joined += second;
  return encode_cursor(joined);
}

bool email_domain_allowed(IdentityProviderKind kind, const std::vector<std::string>& allowed_domains,
                          std::string_view email) {
  if (kind != IdentityProviderKind::Entra) return false;
  const std::size_t at = email.rfind('@');
  const std::string_view domain = at == std::string_view::npos ? email : email.substr(at + 1);
  return std::find(allowed_domains.begin(), allowed_domains.end(), domain) != allowed_domains.end();
}

AppError deleted_space_not_found() { return AppError::not_found("deleted space"); }

AppError identity_in_use_error(std::uint64_t trigger_count) {
  boost::json::object details;
  details["trigger_count"] = trigger_count;
  return AppError::make(409, "identity_in_use", "flow triggers run as this identity; deactivate them first")
      .with_details(std::move(details));
}

}  // namespace rux
