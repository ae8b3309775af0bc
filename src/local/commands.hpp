// The seam between the window shell and the program's commands.
//
// The shell turns each message of the page into an `Invocation` (the command key, the
// calling window's label and the page's origin, all as the shell knows them; nothing
// the page wrote is trusted for them) plus the JSON arguments, and hands it to the
// `CommandRouter`. The router checks the permissions first; only an allowed call
// reaches a dispatcher: the program's own for bare command names, a plugin's for
// "plugin:<group>|<name>". A dispatcher answers through the call's reply, at once or
// later from another thread, exactly once.
//
// The request bridge plugs in here as the program's dispatcher (`local_request` and
// its companions); tests drive the router without any window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "local/permissions.hpp"

namespace rux::local {

// A channel the page created and passed as an argument; messages arrive in send order.
class Channel {
 public:
  virtual ~Channel() = default;
  // False when the message could not be delivered (the page is gone).
  virtual bool send_json(std::string json) = 0;
  virtual bool send_bytes(std::string bytes) = 0;
};

// Settles the page's call once; callable from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string text) = 0;
};

struct CommandCall {
  std::string key;   // as invoked
  std::string name;  // the command's own name
  boost::json::object args;
  std::vector<Grant> grants;  // the grants that admitted the call (and so its scope)
  // Opens the channel the page passed under the given id.
  std::function<std::shared_ptr<Channel>(std::uint64_t)> open_channel;
  std::shared_ptr<CommandReply> reply;

  // Argument readers: on a missing or ill-typed argument they reject the call with
  // the shell's invalid-argument text and answer none.
  [[nodiscard]] std::optional<std::string> string_arg(std::string_view arg) const;
  [[nodiscard]] std::optional<bool> bool_arg(std::string_view arg) const;
  [[nodiscard]] std::optional<std::uint32_t> u32_arg(std::string_view arg) const;
  [[nodiscard]] std::shared_ptr<Channel> channel_arg(std::string_view arg) const;
  void reject_arg(std::string_view arg, std::string_view cause) const;
};

// The JSON form by which the page passes a channel: {"__rux_channel": <id>}.
inline constexpr std::string_view kChannelMarker = "__rux_channel";

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // False when the dispatcher has no such command (the call is then answered by the
  // router); true when it answered or will answer through `call.reply`.
  virtual bool dispatch(CommandCall& call) = 0;
};

class CommandRouter {
 public:
  explicit CommandRouter(std::shared_ptr<const ResolvedLists> permissions);

  void set_app_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher);
  void add_plugin(std::string group, std::shared_ptr<CommandDispatcher> dispatcher);

  // Checks and routes one call; every outcome goes through `reply`.
  void invoke(const Invocation& who, boost::json::object args,
              std::function<std::shared_ptr<Channel>(std::uint64_t)> open_channel,
              std::shared_ptr<CommandReply> reply) const;

 private:
  std::shared_ptr<const ResolvedLists> permissions_;
  std::shared_ptr<CommandDispatcher> app_;
  std::map<std::string, std::shared_ptr<CommandDispatcher>, std::less<>> plugins_;
};

}  // namespace rux::local
