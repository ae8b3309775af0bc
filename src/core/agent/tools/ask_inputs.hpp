// The inputs of the ask tools, read strictly from the model's call: a key the record
// lacks is refused (the message lists the record's fields), while the optional fields
// may be left out although the schema makes the model send them as null.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "core/agent/tools/tool_outcome.hpp"

namespace rux::tools {

inline constexpr std::uint32_t kDefaultAskExpiryHours = 72;

struct AskPersonInput {
  std::string person;
  std::string question;
  std::optional<std::vector<std::string>> options;  // none: a free-text answer
  bool wait = false;
  std::optional<std::uint32_t> expires_in_hours;  // none: kDefaultAskExpiryHours
  std::optional<bool> fail_on_expiry;

  [[nodiscard]] static std::expected<AskPersonInput, ToolOutcome> parse(const boost::json::value& input);
};
constexpr auto describe(codec::Tag<AskPersonInput>) {
  using R = AskPersonInput;
  using codec::field;
  return codec::record("AskPersonInput", field("person", &R::person), field("question", &R::question),
                       field("options", &R::options), field("wait", &R::wait),
                       field("expires_in_hours", &R::expires_in_hours), field("fail_on_expiry", &R::fail_on_expiry))
      .deny_unknown_keys();
}

struct RequestApprovalInput {
  std::optional<std::string> change_set_id;
  std::optional<std::string> app_id;
  std::optional<std::string> flow;
  std::string summary;
  bool wait = false;

  [[nodiscard]] static std::expected<RequestApprovalInput, ToolOutcome> parse(const boost::json::value& input);
};
constexpr auto describe(codec::Tag<RequestApprovalInput>) {
  using R = RequestApprovalInput;
  using codec::field;
  return codec::record("RequestApprovalInput", field("change_set_id", &R::change_set_id), field("app_id", &R::app_id),
                       field("flow", &R::flow), field("summary", &R::summary), field("wait", &R::wait))
      .deny_unknown_keys();
}

struct PostResultInput {
  std::optional<std::string> conversation_id;
  std::optional<std::string> channel_id;
  std::string text;
  std::optional<std::vector<std::string>> file_ids;  // none: no files

  [[nodiscard]] static std::expected<PostResultInput, ToolOutcome> parse(const boost::json::value& input);
};
constexpr auto describe(codec::Tag<PostResultInput>) {
  using R = PostResultInput;
  using codec::field;
  return codec::record("PostResultInput", field("conversation_id", &R::conversation_id),
                       field("channel_id", &R::channel_id), field("text", &R::text), field("file_ids", &R::file_ids))
      .deny_unknown_keys();
}

}  // namespace rux::tools
