#include "local/commands.hpp"

namespace rux::local {

void CommandCall::reject_arg(std::string_view arg, std::string_view cause) const {
  reply->reject("invalid args `" + std::string(arg) + "` for command `" + name + "`: " + std::string(cause));
}

namespace {

// The argument's value; a missing one rejects the call.
const boost::json::value* required(const CommandCall& call, std::string_view arg) {
  const auto* v = call.args.if_contains(arg);
  if (!v) call.reject_arg(arg, "missing required key " + std::string(arg));
  return v;
}

}  // namespace

std::optional<std::string> CommandCall::string_arg(std::string_view arg) const {
  const auto* v = required(*this, arg);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    reject_arg(arg, "expected a string");
    return std::nullopt;
  }
  return std::string(v->as_string());
}

std::optional<bool> CommandCall::bool_arg(std::string_view arg) const {
  const auto* v = required(*this, arg);
  if (!v) return std::nullopt;
  if (!v->is_bool()) {
    reject_arg(arg, "expected a boolean");
    return std::nullopt;
  }
  return v->as_bool();
}

std::optional<std::uint32_t> CommandCall::u32_arg(std::string_view arg) const {
  const auto* v = required(*this, arg);
  if (!v) return std::nullopt;
  if (v->is_uint64() && v->as_uint64() <= UINT32_MAX) return static_cast<std::uint32_t>(v->as_uint64());
  if (v->is_int64() && v->as_int64() >= 0 && v->as_int64() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v->as_int64());
  }
  reject_arg(arg, "expected an unsigned 32-bit number");
  return std::nullopt;
}

std::shared_ptr<Channel> CommandCall::channel_arg(std::string_view arg) const {
  const auto* v = required(*this, arg);
  if (!v) return nullptr;
  const auto* id = v->is_object() ? v->as_object().if_contains(kChannelMarker) : nullptr;
  std::shared_ptr<Channel> channel;
  if (id && id->is_uint64()) channel = open_channel ? open_channel(id->as_uint64()) : nullptr;
  if (id && id->is_int64() && id->as_int64() >= 0) {
    channel = open_channel ? open_channel(static_cast<std::uint64_t>(id->as_int64())) : nullptr;
  }
  if (!channel) reject_arg(arg, "expected a channel");
  return channel;
}

CommandRouter::CommandRouter(std::shared_ptr<const ResolvedLists> permissions) : permissions_(std::move(permissions)) {}

void CommandRouter::set_app_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) { app_ = std::move(dispatcher); }

void CommandRouter::add_plugin(std::string group, std::shared_ptr<CommandDispatcher> dispatcher) {
  plugins_[std::move(group)] = std::move(dispatcher);
}

void CommandRouter::invoke(const Invocation& who, boost::json::object args,
                           std::function<std::shared_ptr<Channel>(std::uint64_t)> open_channel,
                           std::shared_ptr<CommandReply> reply) const {
  auto grants = check_invocation(*permissions_, who);
  if (!grants) {
    reply->reject(grants.error());
    return;
  }
  CommandCall call{.key = std::string(who.key), .name = {}, .args = std::move(args), .grants = std::move(*grants),
                   .open_channel = std::move(open_channel), .reply = std::move(reply)};
  CommandDispatcher* dispatcher = app_.get();
  const std::string_view key = who.key;
  if (key.starts_with("plugin:")) {
    const auto bar = key.find('|');
    const std::string_view group = key.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
    const auto plugin = plugins_.find(group);
    if (plugin == plugins_.end() || bar == std::string_view::npos) {
      call.reply->reject("plugin " + std::string(group) + " not found");
      return;
    }
    dispatcher = plugin->second.get();
    call.name = std::string(key.substr(bar + 1));
  } else {
    call.name = std::string(key);
  }
  if (!dispatcher || !dispatcher->dispatch(call)) call.reply->reject("Command " + call.key + " not found");
}

}  // namespace rux::local
