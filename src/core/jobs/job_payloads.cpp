#include "core/jobs/job_payloads.hpp"

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "base/record_codec_impl.hpp"
#include "base/time_text.hpp"

RUX_RECORD_CODEC(rux::jobs::TurnContext)
RUX_RECORD_CODEC(rux::jobs::TriggerRef)
RUX_RECORD_CODEC(rux::jobs::AgentTurnPayload)
RUX_RECORD_CODEC(rux::jobs::QueueAdvancePayload)
RUX_RECORD_CODEC(rux::jobs::ExportPayload)
RUX_RECORD_CODEC(rux::jobs::PurgePayload)
RUX_RECORD_CODEC(rux::jobs::SearchExtract)
RUX_RECORD_CODEC(rux::jobs::ChatTarget)
RUX_RECORD_CODEC(rux::jobs::ChatRelayPayload)

namespace rux::jobs {

namespace {

template <class P>
boost::json::value written(const P& payload) {
  return boost::json::parse(write_record(payload));
}

boost::json::value text_or_null(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

boost::json::object notice_object(const ChatNotice& n) {
  using K = ChatNoticeKind;
  boost::json::object o;
  o["kind"] = enum_text(n.kind);
  switch (n.kind) {
    case K::LinkRequired:
    case K::BindRequest:
      o["url"] = n.url;
      o["expires_at"] = format_rfc3339(n.expires_at);
      break;
    case K::Linked:
      o["rux_user_name"] = n.rux_user_name;
      break;
    case K::NotMember:
    case K::ChannelBound:
      o["workspace_name"] = n.workspace_name;
      break;
    case K::OnlyOwnerCanConfirm:
      o["owner_name"] = n.owner_name;
      break;
    case K::FileRejected:
      o["name"] = n.name;
      o["reason"] = n.reason;
      break;
    case K::ChooseWorkspace: {
      boost::json::array options;
      for (const ChatWorkspaceOption& option : n.options) {
        boost::json::array agents;
        for (const ChatAgentOption& agent : option.agents) agents.push_back({{"id", agent.id}, {"name", agent.name}});
        boost::json::object entry;
        entry["workspace_id"] = option.workspace_id;
        entry["name"] = option.name;
        entry["agents"] = std::move(agents);
        options.push_back(std::move(entry));
      }
      o["options"] = std::move(options);
      break;
    }
    case K::Error:
      o["code"] = n.code;
      break;
    case K::Notification:
      o["notification_kind"] = n.notification_kind;
      o["workspace_name"] = n.workspace_name;
      o["workflow_name"] = text_or_null(n.workflow_name);
      o["failure_code"] = text_or_null(n.failure_code);
      o["count"] = n.count;
      o["url"] = n.url;
      break;
    case K::Digest:
      o["unread_count"] = n.unread_count;
      o["url"] = n.url;
      break;
    default:
      break;  // the kinds with no further keys
  }
  return o;
}

}  // namespace

boost::json::value payload_value(const AgentTurnPayload& payload) { return written(payload); }
boost::json::value payload_value(const QueueAdvancePayload& payload) { return written(payload); }
boost::json::value payload_value(const ExportPayload& payload) { return written(payload); }
boost::json::value payload_value(const PurgePayload& payload) { return written(payload); }
boost::json::value payload_value(const SearchExtract& payload) { return written(payload); }
boost::json::value payload_value(const ChatRelayPayload& payload) { return written(payload); }

boost::json::value payload_value(const ChatPostPayload& payload) {
  boost::json::object o;
  o["organisation_id"] = payload.organisation_id;
  o["target"] = written(payload.target);
  o["private_to"] = text_or_null(payload.private_to);
  o["notice"] = notice_object(payload.notice);
  o["update_message_id"] = text_or_null(payload.update_message_id);
  o["locale"] = text_or_null(payload.locale);
  return o;
}

template <class P>
std::expected<P, std::string> decode_payload(const boost::json::value& payload) {
  // The value has no text positions to point at: read it as a parsed request body is.
  RecordResult<P> read = read_request_body<P>(to_json_text(payload, KeyOrder::Insertion));
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

template std::expected<AgentTurnPayload, std::string> decode_payload(const boost::json::value&);
template std::expected<QueueAdvancePayload, std::string> decode_payload(const boost::json::value&);
template std::expected<ExportPayload, std::string> decode_payload(const boost::json::value&);
template std::expected<PurgePayload, std::string> decode_payload(const boost::json::value&);
template std::expected<SearchExtract, std::string> decode_payload(const boost::json::value&);

std::string turn_model(const std::optional<std::string>& requested, std::string_view configured_default) {
  if (requested && *requested != "rux") return *requested;
  return std::string(configured_default);
}

}  // namespace rux::jobs
