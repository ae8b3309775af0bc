// Asks that agents and flows put to people (AskRecord), with the parts an ask may carry:
// how the asking turn resumes (AskContinuation), a flow step's question with its items
// and options (WorkflowAsk), a request to turn on a flow or app version
// (ActivationAsk); and a person's mute of an agent (AgentMuteRecord).
//
// AskRecord: the 26 keys from `organisation_id` to `resolved_at` are always written
// (`null` for no value, `[]` for an empty list); `workflow` and `activation` only when
// present. The array form may end after `created_at` (25 elements).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/chat_message.hpp"
#include "records/enums.hpp"

namespace rux {

enum class AskKind { Question, Approval, Result };
RUX_ENUM_SPELLINGS(AskKind, "question", "approval", "result")

// `draft` waits for the acting person, `open` for the person asked; the rest are closed.
enum class AskStatus { Draft, Open, Answered, Declined, Expired, Cancelled };
RUX_ENUM_SPELLINGS(AskStatus, "draft", "open", "answered", "declined", "expired", "cancelled")

enum class ApprovalDecision { Approved, Rejected };
RUX_ENUM_SPELLINGS(ApprovalDecision, "approved", "rejected")

// --- how a waiting turn resumes -------------------------------------------------------------

struct AskContinuation {
  std::string conversation_id;
  std::optional<std::string> turn_agent;
  std::string model;
  MemberType principal_type = MemberType::User;
  std::optional<std::string> api_key_id;
  bool fail_on_expiry = false;  // stop the turn, rather than go on, if the ask expires
  friend bool operator==(const AskContinuation&, const AskContinuation&) = default;
};
constexpr auto describe(codec::Tag<AskContinuation>) {
  using R = AskContinuation;
  using codec::field;
  return codec::record("AskContinuation", field("conversation_id", &R::conversation_id),
                       field("turn_agent", &R::turn_agent).defaulted(), field("model", &R::model),
                       field("principal_type", &R::principal_type).defaulted(),
                       field("api_key_id", &R::api_key_id).defaulted(),
                       field("fail_on_expiry", &R::fail_on_expiry).defaulted());
}

// --- a flow step's question -------------------------------------------------------------------

struct AskOptionEffect {
  std::string label;
  std::optional<std::string> adds_to;  // a board of the space: path, title or file id
  std::optional<std::string> column;   // only with adds_to
  friend bool operator==(const AskOptionEffect&, const AskOptionEffect&) = default;
};
constexpr auto describe(codec::Tag<AskOptionEffect>) {
  using R = AskOptionEffect;
  using codec::field;
  return codec::record("AskOptionEffect", field("label", &R::label),
                       field("adds_to", &R::adds_to).defaulted().omit_if_none(),
                       field("column", &R::column).defaulted().omit_if_none());
}

struct ItemDecision {
  ItemVerdict verdict = ItemVerdict::Approved;
  std::optional<boost::json::value> value;  // the item as decided
  std::optional<std::string> option;        // the label of the chosen option
  friend bool operator==(const ItemDecision&, const ItemDecision&) = default;
};
constexpr auto describe(codec::Tag<ItemDecision>) {
  using R = ItemDecision;
  using codec::field;
  return codec::record("ItemDecision", field("verdict", &R::verdict), field("value", &R::value).defaulted(),
                       field("option", &R::option).defaulted().omit_if_none());
}

struct AskItemList {
  std::vector<boost::json::value> values;  // an item is named by its position
  std::optional<std::string> label;        // the item field shown as each heading
  std::vector<std::string> edit;           // the fields the person may change
  std::optional<boost::json::value> schema;
  std::vector<ItemDecision> decisions;  // one per item, in item order, once decided
  std::vector<AskOptionEffect> options;
  friend bool operator==(const AskItemList&, const AskItemList&) = default;
};
constexpr auto describe(codec::Tag<AskItemList>) {
  using R = AskItemList;
  using codec::field;
  return codec::record("AskItemList", field("values", &R::values), field("label", &R::label).defaulted(),
                       field("edit", &R::edit).defaulted(), field("schema", &R::schema).defaulted(),
                       field("decisions", &R::decisions).defaulted(),
                       field("options", &R::options).defaulted().omit_if_empty());
}

struct WorkflowAsk {
  std::string workflow_id;
  std::string run_id;
  std::string step_id;
  std::int32_t attempt = 0;
  std::vector<std::string> answerers;  // user ids
  std::optional<boost::json::value> details;
  std::vector<boost::json::value> files;
  std::optional<boost::json::value> review;  // the draft put up for review
  std::optional<boost::json::value> review_schema;
  std::optional<boost::json::value> value;  // the answered draft
  bool edited = false;                      // the answered draft differs from `review`
  bool test = false;
  std::optional<AskItemList> items;
  std::vector<AskOptionEffect> options;
  std::optional<Timestamp> reminded_at;  // a further reminder waits an hour after it
  friend bool operator==(const WorkflowAsk&, const WorkflowAsk&) = default;
};
constexpr auto describe(codec::Tag<WorkflowAsk>) {
  using R = WorkflowAsk;
  using codec::field;
  return codec::record(
      "WorkflowAsk", field("workflow_id", &R::workflow_id), field("run_id", &R::run_id), field("step_id", &R::step_id),
      field("attempt", &R::attempt), field("answerers", &R::answerers).defaulted(),
      field("details", &R::details).defaulted(), field("files", &R::files).defaulted(),
      field("review", &R::review).defaulted(), field("review_schema", &R::review_schema).defaulted(),
      field("value", &R::value).defaulted(), field("edited", &R::edited).defaulted(),
      field("test", &R::test).defaulted(), field("items", &R::items).defaulted().omit_if_none(),
      field("options", &R::options).defaulted().omit_if_empty(),
      field("reminded_at", &R::reminded_at).defaulted().omit_if_none());
}

// --- a request to turn on a flow or app version ------------------------------------------------

// A text per language; `hu` and `el` read as empty when absent.
struct LocalisedText {
  std::string en;
  std::string de;
  std::string fr;
  std::string es;
  std::string it;
  std::string hu;
  std::string el;
  friend bool operator==(const LocalisedText&, const LocalisedText&) = default;
};
constexpr auto describe(codec::Tag<LocalisedText>) {
  using R = LocalisedText;
  using codec::field;
  return codec::record("LocalisedText", field("en", &R::en), field("de", &R::de), field("fr", &R::fr),
                       field("es", &R::es), field("it", &R::it), field("hu", &R::hu).defaulted(),
                       field("el", &R::el).defaulted());
}

struct ActivationReach {
  std::string kind;
  std::string value;
  friend bool operator==(const ActivationReach&, const ActivationReach&) = default;
};
constexpr auto describe(codec::Tag<ActivationReach>) {
  return codec::record("ActivationReach", codec::field("kind", &ActivationReach::kind),
                       codec::field("value", &ActivationReach::value));
}

// An app snapshot's files against the approved version; all 0 for a flow.
struct ActivationChanges {
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  std::uint32_t modified = 0;
  friend bool operator==(const ActivationChanges&, const ActivationChanges&) = default;
};
constexpr auto describe(codec::Tag<ActivationChanges>) {
  using R = ActivationChanges;
  using codec::field;
  return codec::record("ActivationChanges", field("added", &R::added), field("removed", &R::removed),
                       field("modified", &R::modified));
}

struct ActivationAsk {
  ActivationTarget target = ActivationTarget::Flow;
  std::string target_id;  // the app, or the flow's file
  std::string version;    // the snapshot hash, or the flow file's version id
  std::optional<std::string> previous_version;
  std::optional<std::int64_t> version_number;  // flows only
  std::optional<std::int64_t> previous_version_number;
  std::optional<LocalisedText> name;
  std::vector<std::string> needs_admin;  // why a space admin must approve
  std::vector<ActivationReach> reach;
  ActivationChanges changes;
  bool superseded = false;  // the target changed since the request
  friend bool operator==(const ActivationAsk&, const ActivationAsk&) = default;
};
constexpr auto describe(codec::Tag<ActivationAsk>) {
  using R = ActivationAsk;
  using codec::field;
  return codec::record(
      "ActivationAsk", field("target", &R::target), field("target_id", &R::target_id), field("version", &R::version),
      field("previous_version", &R::previous_version).defaulted().omit_if_none(),
      field("version_number", &R::version_number).defaulted().omit_if_none(),
      field("previous_version_number", &R::previous_version_number).defaulted().omit_if_none(),
      field("name", &R::name).defaulted().omit_if_none(), field("needs_admin", &R::needs_admin).defaulted(),
      field("reach", &R::reach).defaulted(), field("changes", &R::changes).defaulted(),
      field("superseded", &R::superseded).defaulted());
}

// --- the ask ---------------------------------------------------------------------------------

struct AskRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  AskKind kind = AskKind::Question;
  AskStatus status = AskStatus::Draft;
  std::string agent_id;  // `rux` for the built-in assistant
  ActorRef acting_for;
  std::optional<std::string> user_id;  // the person asked or the approver
  std::optional<std::string> conversation_id;
  std::optional<std::string> message_id;
  std::string source_conversation_id;
  std::string run_id;
  std::string chain_id;  // who declined within a chain is not asked again in it
  std::string text;
  std::vector<std::string> options;  // empty: a free-text answer
  std::optional<std::string> change_set_id;
  std::optional<std::string> channel_id;
  std::vector<std::string> file_ids;
  bool new_conversation = false;
  std::optional<AskContinuation> continuation;
  std::optional<std::string> answer;
  std::optional<ApprovalDecision> decision;
  std::optional<ActorRef> resolved_by;
  Timestamp expires_at;
  Timestamp created_at;
  std::optional<Timestamp> resolved_at;
  std::optional<WorkflowAsk> workflow;
  std::optional<ActivationAsk> activation;
  friend bool operator==(const AskRecord&, const AskRecord&) = default;
};
constexpr auto describe(codec::Tag<AskRecord>) {
  using R = AskRecord;
  using codec::field;
  return codec::record(
      "AskRecord", field("organisation_id", &R::organisation_id), field("workspace_id", &R::workspace_id),
      field("id", &R::id), field("kind", &R::kind), field("status", &R::status), field("agent_id", &R::agent_id),
      field("acting_for", &R::acting_for), field("user_id", &R::user_id).defaulted(),
      field("conversation_id", &R::conversation_id).defaulted(), field("message_id", &R::message_id).defaulted(),
      field("source_conversation_id", &R::source_conversation_id), field("run_id", &R::run_id),
      field("chain_id", &R::chain_id), field("text", &R::text), field("options", &R::options).defaulted(),
      field("change_set_id", &R::change_set_id).defaulted(), field("channel_id", &R::channel_id).defaulted(),
      field("file_ids", &R::file_ids).defaulted(), field("new_conversation", &R::new_conversation).defaulted(),
      field("continuation", &R::continuation).defaulted(), field("answer", &R::answer).defaulted(),
      field("decision", &R::decision).defaulted(), field("resolved_by", &R::resolved_by).defaulted(),
      field("expires_at", &R::expires_at), field("created_at", &R::created_at),
      field("resolved_at", &R::resolved_at).defaulted(), field("workflow", &R::workflow).defaulted().omit_if_none(),
      field("activation", &R::activation).defaulted().omit_if_none());
}

// The people an ask concerns, each once, in this order: the person asked, the flow
// ask's answerers, and the acting principal when it is a person. The store lists the
// ask for each of them.
[[nodiscard]] std::vector<std::string> ask_person_ids(const AskRecord& ask);

// One person's mute of one agent in one space.
struct AgentMuteRecord {
  std::string organisation_id;
  std::string user_id;
  std::string workspace_id;
  std::string agent_id;
  Timestamp muted_at;
  friend bool operator==(const AgentMuteRecord&, const AgentMuteRecord&) = default;
};
constexpr auto describe(codec::Tag<AgentMuteRecord>) {
  using R = AgentMuteRecord;
  using codec::field;
  return codec::record("AgentMuteRecord", field("organisation_id", &R::organisation_id), field("user_id", &R::user_id),
                       field("workspace_id", &R::workspace_id), field("agent_id", &R::agent_id),
                       field("muted_at", &R::muted_at));
}

}  // namespace rux
