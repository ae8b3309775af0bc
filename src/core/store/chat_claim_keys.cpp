#include "core/store/chat_store.hpp"

#include <initializer_list>

#include "base/record_codec.hpp"

namespace rux::store {

namespace {

std::string claim_key(ChatPlatform platform, std::initializer_list<std::string_view> ids) {
  std::string key(enum_text(platform));
  for (std::string_view id : ids) {
    key += ':';
    key += id;
  }
  return key;
}

}  // namespace

std::string installation_claim_key(const ChatInstallationRecord& r) {
  return claim_key(r.platform, {r.platform_workspace_id});
}
std::string link_claim_key(const ChatLinkRecord& r) {
  return claim_key(r.platform, {r.platform_workspace_id, r.platform_user_id});
}
std::string binding_claim_key(const ChatBindingRecord& r) {
  return claim_key(r.platform, {r.platform_workspace_id, r.channel_id});
}

}  // namespace rux::store
