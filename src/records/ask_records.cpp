#include "records/ask_records.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::AskContinuation)
RUX_RECORD_CODEC(rux::AskOptionEffect)
RUX_RECORD_CODEC(rux::ItemDecision)
RUX_RECORD_CODEC(rux::AskItemList)
RUX_RECORD_CODEC(rux::WorkflowAsk)
RUX_RECORD_CODEC(rux::LocalisedText)
RUX_RECORD_CODEC(rux::ActivationReach)
RUX_RECORD_CODEC(rux::ActivationChanges)
RUX_RECORD_CODEC(rux::ActivationAsk)
RUX_RECORD_CODEC(rux::AskRecord)
RUX_RECORD_CODEC(rux::AgentMuteRecord)

namespace rux {

std::vector<std::string> ask_person_ids(const AskRecord& ask) {
  std::vector<std::string> out;
  auto add = [&](const std::string& id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  if (ask.user_id) add(*ask.user_id);
  if (ask.workflow)
    for (const auto& id : ask.workflow->answerers) add(id);
  if (ask.acting_for.type == ActorKind::User) add(ask.acting_for.id);
  return out;
}

}  // namespace rux
