// TurnRecord: one agent turn of a conversation as the turn store keeps it, written whole
// by the code that enqueues the turn's job (queued), by the job when it starts (running)
// and when it ends (its final status).
#pragma once

#include <optional>
#include <string>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

struct TurnRecord {
  std::string organisation_id;
  std::string conversation_id;
  std::string workspace_id;
  std::string job_id;                     // the job that runs the turn
  std::optional<std::string> channel_id;  // the channel whose thread the conversation is
  Timestamp created_at;                   // of the job
  std::optional<Timestamp> finished_at;   // only with a final status
  JobStatus status = JobStatus::Queued;
  friend bool operator==(const TurnRecord&, const TurnRecord&) = default;
};
constexpr auto describe(codec::Tag<TurnRecord>) {
  using R = TurnRecord;
  using codec::field;
  return codec::record("TurnRecord", field("organisation_id", &R::organisation_id),
                       field("conversation_id", &R::conversation_id), field("workspace_id", &R::workspace_id),
                       field("job_id", &R::job_id), field("channel_id", &R::channel_id),
                       field("created_at", &R::created_at), field("finished_at", &R::finished_at),
                       field("status", &R::status));
}

}  // namespace rux
