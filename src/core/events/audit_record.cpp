#include "core/events/audit_record.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "proto/descriptor.hpp"
#include "proto/event_envelope.hpp"

namespace rux::events {

namespace {

enum class From {
  Text,            // the message's text field `n` (1-based, in declaration order)
  Space,           // the envelope's space
  Organisation,    // the envelope's organisation
  OpenWith,        // the envelope's space when the change's scope is the space; else no entry
  EntryWritten,    // the written entry's id, `folder` or `file` by its kind
  ConnectorEntry,  // the entry's id unless it is empty or the change came from the remote side
  Mute,            // text field 2, ":", text field 1
  Connection,      // text field 1, ">", text field 2
};

struct Rule {
  std::string_view target_type;
  From from = From::Text;
  int n = 1;
};

using Rules = std::unordered_map<std::string_view, Rule>;

void add(Rules& rules, std::string_view type, std::initializer_list<std::string_view> kinds, From from = From::Text,
         int n = 1) {
  for (auto kind : kinds) rules.emplace(kind, Rule{type, from, n});
}

const Rules& rules() {
  static const Rules table = [] {
    Rules r;
    add(r, "user", {"user.deactivated", "user.reactivated", "user.second_factors_reset", "workspace_member.added",
                    "workspace_member.role_changed", "workspace_member.removed", "workspace_member.self_joined",
                    "scim.user_provisioned", "scim.user_updated", "scim.user_deleted", "access_grant.changed",
                    "user.erased", "app_secret.set", "app_secret.deleted"});
    add(r, "user", {"data_export.requested", "connector.account_connected", "connector.account_disconnected"},
        From::Text, 2);
    add(r, "user", {"chat.account_linked", "chat.account_unlinked", "chat.placeholder_moved"}, From::Text, 3);
    add(r, "workspace", {"workspace.archived", "workspace.unarchived", "workspace.deleted", "workspace.restored",
                         "workspace.purged", "egress_allow_list.changed", "workspace.conversation_settings_changed"},
        From::Space);
    add(r, "workspace", {"workspace.open_with_changed"}, From::OpenWith);
    add(r, "workspace", {"organisation.default_import_changed", "workspace_agent.imported"});
    add(r, "organisation", {"scim.settings_changed", "share_link.settings_changed", "ai_settings.changed"},
        From::Organisation);
    add(r, "public_workspace", {"workspace.imported"}, From::Text, 2);
    add(r, "agent", {"workspace_agent.updated"});
    add(r, "folder", {"folder.trashed", "folder.restored", "folder.purged"});
    add(r, "file", {"file.purged", "file.version_quarantined", "workflow.summary_requested"});
    add(r, "file", {"connector.file_read"}, From::Text, 2);
    add(r, "file", {"workspace_connection.file_written"}, From::EntryWritten);
    add(r, "data_export", {"data_export.completed", "data_export.downloaded"});
    add(r, "credit_grant", {"credit_grant.added"}, From::Text, 3);
    add(r, "credit_grant", {"credit_grant.revoked"});
    add(r, "code_run", {"code_run.requested"});
    add(r, "code_run", {"code_run.finished"}, From::Text, 2);
    add(r, "sandbox_session", {"sandbox_session.started", "sandbox_session.stopped", "sandbox_session.command_run",
                               "sandbox_session.files_saved"});
    add(r, "sandbox_change_set", {"sandbox_session.changes_pending"}, From::Text, 3);
    add(r, "sandbox_change_set", {"sandbox_session.changes_resolved", "chat.action_taken"}, From::Text, 2);
    add(r, "sandbox_environment", {"sandbox_environment.created", "sandbox_environment.updated",
                                   "sandbox_environment.deleted", "sandbox_environment.build_started",
                                   "sandbox_environment.build_finished", "sandbox_environment.build_requested"});
    add(r, "service_identity", {"service_identity.created", "service_identity.updated", "service_identity.deleted",
                                "service_identity.workspace_access_changed"});
    add(r, "api_key", {"api_key.created", "api_key.rotated"}, From::Text, 2);
    add(r, "api_key", {"api_key.revoked", "api_key.used"});
    add(r, "scim_group", {"scim.group_created", "scim.group_updated", "scim.group_deleted",
                          "scim.group_members_changed", "scim.group_mapping_changed"});
    add(r, "domain", {"organisation_domain.added", "organisation_domain.verified", "organisation_domain.removed"});
    add(r, "share_link", {"share_link.created", "share_workspace.archived"}, From::Text, 2);
    add(r, "share_link", {"share_link.revoked", "share_link.opened", "share_link.unlock_failed",
                          "share_link.role_changed", "share_link.paused", "share_link.refreshed"});
    add(r, "share_link", {"share_workspace.created"}, From::Text, 3);
    add(r, "connector_provider", {"connector.provider_enabled", "connector.provider_disabled"});
    add(r, "connector_mount", {"connector.mount_created", "connector.mount_removed"});
    add(r, "connector_drive", {"connector.service_drive_selected", "connector.service_drive_removed"}, From::Text,
        2);
    add(r, "connector_entry", {"connector.entry_changed"}, From::ConnectorEntry);
    add(r, "chat_installation", {"chat.installation_created", "chat.installation_removed",
                                 "chat.teams_app_published", "chat.teams_install_mode_changed",
                                 "chat.teams_install_run_finished", "chat.teams_app_removed"});
    add(r, "chat_channel", {"chat.channel_bound", "chat.channel_updated", "chat.channel_unbound"});
    add(r, "chat_placeholder", {"chat.placeholder_erased", "chat.placeholder_changed"});
    add(r, "conversation", {"chat.message_received"}, From::Text, 3);
    add(r, "conversation", {"conversation.visibility_changed"});
    add(r, "participant", {"conversation.participant_added", "conversation.participant_left",
                           "conversation.participant_removed", "conversation.participant_revoked"},
        From::Text, 2);
    add(r, "message", {"conversation.message_deleted"}, From::Text, 2);
    add(r, "run", {"conversation.run_stopped"}, From::Text, 2);
    add(r, "channel", {"channel.created", "channel.updated", "channel.archived", "channel.bound", "channel.unbound",
                       "channel.deleted"});
    add(r, "channel_member", {"channel.member_added", "channel.member_removed"}, From::Text, 2);
    add(r, "agent_ask", {"ask.drafted", "ask.created", "ask.answered", "ask.declined", "ask.expired", "ask.cancelled",
                         "ask.approval_requested", "ask.approval_decided", "ask.result_posted", "ask.reminded"});
    add(r, "agent_mute", {"ask.mute_changed"}, From::Mute);
    add(r, "model_credential", {"model_credential.created", "model_credential.updated", "model_credential.deleted"});
    add(r, "trigger", {"trigger.created", "trigger.updated", "trigger.paused", "trigger.resumed",
                       "trigger.secret_revoked", "trigger.delivered", "trigger.deleted", "inbound_email.received"});
    add(r, "trigger", {"trigger.fired", "trigger.run_skipped", "trigger.run_finished", "trigger.secret_created",
                       "trigger.step_finished"},
        From::Text, 2);
    add(r, "workflow", {"workflow.checked", "workflow.activated", "workflow.deactivated", "workflow.blocked",
                        "workflow.unblocked", "workflow.followed", "workflow.unfollowed", "workflow.state_cleared"});
    add(r, "workflow_run", {"workflow.run_started", "workflow.step_started", "workflow.step_finished",
                            "workflow.ask_sent", "workflow.ask_answered", "workflow.post_sent",
                            "workflow.run_finished", "workflow.run_cancelled", "workflow.action_performed",
                            "workflow.state_written"},
        From::Text, 2);
    add(r, "connection", {"connection.value_set", "connection.value_deleted", "connection.confirmed",
                          "connection.binding_changed", "connection.used"});
    add(r, "workspace_connection", {"workspace_connection.requested", "workspace_connection.approved",
                                    "workspace_connection.changed", "workspace_connection.declined",
                                    "workspace_connection.removed"},
        From::Connection);
    add(r, "app_instance", {"app.instance_started", "app.instance_stopped", "app.logs_read", "app.tool_called",
                            "app.terminal_opened", "app.terminal_closed"});
    add(r, "app", {"app.approved", "app.approval_revoked"});
    add(r, "collection", {"collection.applied", "collection.confirmation_needed", "collection.detached",
                          "collection.reattached", "collection.purged"});
    add(r, "record", {"record.created", "record.updated", "record.deleted", "record.commented"}, From::Text, 3);
    add(r, "record_source", {"record_source.added", "record_source.removed", "record_source.synced",
                             "record_source.write_failed", "record_source.confirmed", "record_source.people_changed"},
        From::Text, 3);
    add(r, "github_webhook", {"github_webhook.secret_created", "github_webhook.secret_revoked"});
    return r;
  }();
  return table;
}

// The message's single text fields, in declaration order, and a look-up by name.
class TextFields {
 public:
  explicit TextFields(const Payload& payload) : payload_(payload) {
    for (const auto& f : message_descriptor(payload.message_type()).fields) {
      if (f.type == FieldType::kString && !f.repeated) fields_.push_back(&f);
    }
  }
  [[nodiscard]] std::optional<std::string> nth(int n) const {
    if (n < 1 || static_cast<std::size_t>(n) > fields_.size()) return std::nullopt;
    return value(*fields_[static_cast<std::size_t>(n) - 1]);
  }
  [[nodiscard]] std::string named(std::string_view name) const {
    for (const auto* f : fields_) {
      if (f->name == name) return value(*f);
    }
    return {};
  }

 private:
  [[nodiscard]] std::string value(const FieldDescriptor& f) const {
    return *static_cast<const std::string*>(f.member(const_cast<void*>(payload_.message())));
  }
  const Payload& payload_;
  std::vector<const FieldDescriptor*> fields_;
};

std::optional<std::pair<std::string, std::string>> target_of(const Rule& rule, const EventEnvelope& envelope) {
  const TextFields text(envelope.payload);
  auto of = [&](std::optional<std::string> id) -> std::optional<std::pair<std::string, std::string>> {
    if (!id) return std::nullopt;
    return std::pair{std::string(rule.target_type), std::move(*id)};
  };
  switch (rule.from) {
    case From::Text:
      return of(text.nth(rule.n));
    case From::Space:
      return of(envelope.workspace_id);
    case From::Organisation:
      return of(envelope.organisation_id);
    case From::OpenWith:
      if (text.nth(1) != "workspace") return std::nullopt;
      return of(envelope.workspace_id);
    case From::EntryWritten:
      // The written entry is named by its id; its kind says whether that is a folder.
      return std::pair{std::string(text.named("entry_kind") == "folder" ? "folder" : "file"),
                       text.named("entry_id")};
    case From::ConnectorEntry: {
      auto id = text.named("entry_id");
      if (id.empty() || text.named("cause") == "remote_change") return std::nullopt;
      return of(std::move(id));
    }
    case From::Mute: {
      auto first = text.nth(1);
      auto second = text.nth(2);
      if (!first || !second) return std::nullopt;
      return of(*second + ":" + *first);
    }
    case From::Connection: {
      auto first = text.nth(1);
      auto second = text.nth(2);
      if (!first || !second) return std::nullopt;
      return of(*first + ">" + *second);
    }
  }
  return std::nullopt;
}

std::optional<std::string> unless_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::optional<AuditRecord> audit_record_of(const OutboxEvent& event, std::uint64_t retention_seconds,
                                           rux::Timestamp now) {
  auto envelope = EventEnvelope::decode(event.payload);
  if (!envelope || !envelope->payload.has_value()) return std::nullopt;
  const auto rule = rules().find(envelope->payload.event_type_name());
  if (rule == rules().end()) return std::nullopt;
  auto target = target_of(rule->second, *envelope);
  if (!target) return std::nullopt;

  AuditRecord record;
  record.organisation_id = envelope->organisation_id;
  record.occurred_at = now;
  if (const auto& at = envelope->occurred_at; at && at->nanos >= 0 && at->nanos < 1'000'000'000) {
    record.occurred_at = rux::Timestamp{at->seconds, static_cast<std::uint32_t>(at->nanos)};
  }
  record.event_id = envelope->id;
  record.subject = event.subject;
  record.actor_type = std::string(audit_actor_type_text(envelope->actor_type));
  record.actor_user_id = unless_empty(envelope->actor_user_id);
  record.workspace_id = unless_empty(envelope->workspace_id);
  record.conversation_id = unless_empty(envelope->conversation_id);
  record.target_type = std::move(target->first);
  record.target_id = std::move(target->second);
  record.envelope = event.payload;
  record.retention = StoredDuration{.secs = retention_seconds, .nanos = 0};
  return record;
}

std::vector<std::string_view> unknown_audited_kinds() {
  std::vector<std::string_view> unknown;
  for (const auto& [kind, rule] : rules()) {
    bool known = false;
    for (const auto& member : payload_member_descriptors()) known = known || member.event_type_name == kind;
    if (!known) unknown.push_back(kind);
  }
  return unknown;
}

}  // namespace rux::events
