#include "core/agent/turn/turn_blocks.hpp"

#include <unicode/utf8.h>

#include "core/domain/conversations/text.hpp"

namespace rux::turn {

namespace {

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::size_t n = 0; n < count && i < length; ++n) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    (void)c;
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

}  // namespace

std::string sanitise_channel_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if ((c >= 0 && c < 32) || (c >= 127 && c <= 159)) out += ' ';
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string channel_block(const ChannelRecord& channel, const std::vector<PinnedFileLine>& pinned) {
  std::string out = "<rux_channel>\nname: " + conversations::neutralise_rux_tags(sanitise_channel_text(channel.name));
  const std::string_view purpose = first_chars(channel.purpose, kChannelPurposeChars);
  if (!purpose.empty()) out += "\npurpose: " + conversations::neutralise_rux_tags(purpose);
  if (channel.default_agent) out += "\ndefault_agent: agent:" + *channel.default_agent;
  if (!pinned.empty()) {
    out += "\npinned_files:";
    for (const auto& file : pinned) {
      std::string path;
      for (const auto& folder : file.folders) path += sanitise_channel_text(folder) + "/";
      path += sanitise_channel_text(file.name);
      out += "\n- rux-file:" + file.file_id + " /" + conversations::neutralise_rux_tags(path);
    }
  }
  out += "\n</rux_channel>";
  return out;
}

std::optional<std::string> ask_outcome_block(const AskRecord& ask) {
  if (ask.status == AskStatus::Draft || ask.status == AskStatus::Open) return std::nullopt;
  std::string outcome(enum_text(ask.status));
  if (ask.status == AskStatus::Answered && ask.decision) outcome = std::string(enum_text(*ask.decision));
  std::string out = "<rux_ask_outcome>\nask_id: " + ask.id + "\nkind: " + std::string(enum_text(ask.kind)) +
                    "\noutcome: " + outcome;
  if (ask.resolved_by && ask.resolved_by->type == ActorKind::User) out += "\nperson: user:" + ask.resolved_by->id;
  if (ask.answer) out += "\nanswer: " + conversations::neutralise_rux_tags(*ask.answer);
  out += "\n</rux_ask_outcome>";
  return out;
}

std::string acting_for_block(std::string_view participant_key) {
  return "<rux_acting_for>\nparticipant: " + std::string(participant_key) + "\n</rux_acting_for>";
}

}  // namespace rux::turn
