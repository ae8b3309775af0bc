#include "core/domain/conversations/derived_ids.hpp"

#include <cstdint>

#include "base/crypto.hpp"
#include "base/text_hash.hpp"
#include "base/uuid.hpp"
#include "records/channel_records.hpp"

namespace rux {

static_assert(kDefaultChannelPurpose.size() == 15 && kUpdatesChannelPurpose.size() == 15);

std::string stable_uuid(std::string_view purpose, std::string_view organisation_id, std::string_view workspace_id) {
  std::string text;
  text.reserve(purpose.size() + organisation_id.size() + workspace_id.size() + 2);
  text.append(purpose).append("\n").append(organisation_id).append("\n").append(workspace_id);
  return uuid_from_text(text);
}

std::string default_channel_id(std::string_view organisation_id, std::string_view workspace_id) {
  return stable_uuid(kDefaultChannelPurpose, organisation_id, workspace_id);
}

std::string updates_channel_id(std::string_view organisation_id, std::string_view workspace_id) {
  return stable_uuid(kUpdatesChannelPurpose, organisation_id, workspace_id);
}

bool is_default_channel(const ChannelRecord& channel) {
  return channel.id == default_channel_id(channel.organisation_id, channel.workspace_id);
}

std::string posted_event_id(std::string_view conversation_id, std::string_view message_id, Timestamp created_at) {
  std::string text = "message_posted\n";
  text.append(conversation_id).append("\n").append(message_id);
  const Sha256Digest d = sha256(text);
  const std::int64_t ms = created_at.unix_millis();
  const std::uint64_t stamp = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  Uuid u;
  for (int i = 0; i < 6; ++i) u.bytes[i] = static_cast<std::uint8_t>(stamp >> (8 * (5 - i)));
  u.bytes[6] = static_cast<std::uint8_t>(0x70 | (d[0] & 0x0F));
  u.bytes[7] = d[1];
  u.bytes[8] = static_cast<std::uint8_t>(0x80 | (d[2] & 0x3F));
  for (int i = 9; i < 16; ++i) u.bytes[i] = d[i - 6];
  return u.to_string();
}

}  // namespace rux
