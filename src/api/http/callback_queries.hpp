// The query types of the OAuth and chat-platform callbacks and of share-link downloads,
// read with read_query (query_reader.hpp). Every field is optional.
#pragma once

#include <optional>
#include <string>

#include "base/record_codec.hpp"

namespace rux::http {

// The OAuth callback of app connections.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  friend bool operator==(const CallbackQuery&, const CallbackQuery&) = default;
};
constexpr auto describe(codec::Tag<CallbackQuery>) {
  using Q = CallbackQuery;
  return codec::record("CallbackQuery", codec::field("code", &Q::code), codec::field("state", &Q::state),
                       codec::field("error", &Q::error));
}

// The install callback of the chat-platform connect flow.
struct ConsentCallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_subcode;
  std::optional<std::string> tenant;
  std::optional<std::string> admin_consent;
  friend bool operator==(const ConsentCallbackQuery&, const ConsentCallbackQuery&) = default;
};
constexpr auto describe(codec::Tag<ConsentCallbackQuery>) {
  using Q = ConsentCallbackQuery;
  using codec::field;
  return codec::record("ConsentCallbackQuery", field("code", &Q::code), field("state", &Q::state),
                       field("error", &Q::error), field("error_description", &Q::error_description),
                       field("error_subcode", &Q::error_subcode), field("tenant", &Q::tenant),
                       field("admin_consent", &Q::admin_consent));
}

// The platform's workspace a chat-platform handler looks in.
struct PlatformWorkspaceQuery {
  std::optional<std::string> platform_workspace_id;
  friend bool operator==(const PlatformWorkspaceQuery&, const PlatformWorkspaceQuery&) = default;
};
constexpr auto describe(codec::Tag<PlatformWorkspaceQuery>) {
  return codec::record("PlatformWorkspaceQuery",
                       codec::field("platform_workspace_id", &PlatformWorkspaceQuery::platform_workspace_id));
}

enum class Disposition { Attachment, Inline };
constexpr auto enum_spellings(codec::Tag<Disposition>) {
  return std::to_array<std::string_view>({"attachment", "inline"});
}

// A share-link download.
struct DownloadQuery {
  std::optional<Disposition> disposition;
  std::optional<std::string> file_id;
  friend bool operator==(const DownloadQuery&, const DownloadQuery&) = default;
};
constexpr auto describe(codec::Tag<DownloadQuery>) {
  return codec::record("DownloadQuery", codec::field("disposition", &DownloadQuery::disposition),
                       codec::field("file_id", &DownloadQuery::file_id));
}

}  // namespace rux::http
