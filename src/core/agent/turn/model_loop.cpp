#include "core/agent/turn/model_loop.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "base/unicode_text.hpp"
#include "base/sleeper.hpp"
#include "core/agent/turn/compaction.hpp"

namespace rux::turn {

namespace {

std::string trimmed_text(std::string_view text) { return std::string(trim_white_space(text)); }

using Clock = std::chrono::steady_clock;

void append_text(boost::json::object& block, std::string_view key, std::string_view text) {
  boost::json::value& slot = block[key];
  if (slot.is_string()) slot.as_string().append(text);
  else slot = boost::json::string(text);
}

std::string_view text_of(const boost::json::object& block, std::string_view key) {
  const boost::json::value* v = block.if_contains(key);
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return std::nullopt;
  return v;
}

struct BlockState {
  std::string json;  // a tool call's streamed input
  Clock::time_point started;
  boost::json::object block;
};

Clock::time_point now(const ModelLoopInput& input) {
  return input.sleeper ? input.sleeper->now() : Clock::now();
}

void on_delta(const ModelLoopInput& input, ModelLoopState& state, BlockState& b, const Delta& delta,
              const RawJson& raw) {
  if (const auto* d = std::get_if<TextDelta>(&delta)) {
    append_text(b.block, "text", d->text);
    auto& parts = state.reply_parts;
    const bool thinking_between =
        !state.reply_thinking.empty() && state.reply_thinking.back().before_part == parts.size();
    if (!parts.empty() && std::holds_alternative<TextPart>(parts.back()) && !thinking_between)
      std::get<TextPart>(parts.back()).text += d->text;
    else
      parts.emplace_back(TextPart{d->text});
    if (input.send) input.send(AgentTextDelta{d->text});
  } else if (const auto* t = std::get_if<ThinkingDelta>(&delta)) {
    append_text(b.block, "thinking", t->thinking);
    const std::string whole = trimmed_text(text_of(b.block, "thinking"));
    if (!trimmed_text(t->thinking).empty() && !whole.empty() && input.send) input.send(AgentThinking{whole});
  } else if (const auto* s = std::get_if<SignatureDelta>(&delta)) {
    append_text(b.block, "signature", s->signature);
  } else if (const auto* j = std::get_if<InputJsonDelta>(&delta)) {
    b.json += j->partial_json;
  } else if (const auto* c = std::get_if<CompactionDelta>(&delta)) {
    if (c->content) b.block["content"] = *c->content;
    else b.block["content"] = nullptr;
  } else if (const auto* r = std::get_if<ReasoningData>(&delta)) {
    b.block["data"] = parse_json(r->data.text).value_or(nullptr);
  } else {
    b.block["data"] = parse_json(raw.text).value_or(nullptr);
  }
}

void on_block_stop(const ModelLoopInput& input, ModelLoopState& state, BlockState& b) {
  const std::string_view type = text_of(b.block, "type");
  if (type == "tool_use") {
    const std::string buffer = trimmed_text(b.json);
    if (!buffer.empty()) {
      std::optional<boost::json::value> parsed = parse_json(buffer);
      if (parsed && parsed->is_object()) b.block["input"] = std::move(*parsed);
      else b.block["input"] = boost::json::object{{"INVALID_JSON", b.json}};
    } else {
      const boost::json::value* own = b.block.if_contains("input");
      if (!own || !own->is_object()) b.block["input"] = boost::json::object{};
    }
  } else if (type == "thinking" || type == "reasoning") {
    std::string text = trimmed_text(text_of(b.block, "thinking"));
    if (text.empty()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now(input) - b.started).count();
    const std::size_t count = state.reply_parts.size();
    state.reply_thinking.push_back(ChatThinking{
        std::move(text),
        count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(count),
        static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))});
  }
}

// The blocks in index order; before the last "fallback" block only text survives.
boost::json::array finished_blocks(std::map<std::uint64_t, BlockState>& blocks) {
  std::vector<boost::json::object> ordered;
  for (auto& [index, b] : blocks) ordered.push_back(std::move(b.block));
  std::size_t last_fallback = ordered.size();
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if (text_of(ordered[i], "type") == "fallback") last_fallback = i;
  boost::json::array out;
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if (last_fallback == ordered.size() || i >= last_fallback || text_of(ordered[i], "type") == "text")
      out.emplace_back(std::move(ordered[i]));
  return out;
}

boost::json::object error_result(std::string_view id, std::string_view text) {
  return boost::json::object{{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}, {"is_error", true}};
}

}  // namespace

std::expected<CallResult, TurnFailure> stream_model_call(const ModelLoopInput& input, const ModelRequest& request,
                                                         ModelLoopState& state, boost::json::object* usage_seen) {
  CallResult result;
  boost::json::object& usage = usage_seen != nullptr ? *usage_seen : result.usage;
  auto opened = input.client->stream(request, input.stop);
  if (input.stop.stop_requested()) return std::unexpected(run_stopped_error());
  if (!opened) return std::unexpected(model_error_to_turn_error(opened.error()));
  std::unique_ptr<ModelEventStream> stream = std::move(*opened);

  std::map<std::uint64_t, BlockState> blocks;
  for (;;) {
    std::optional<StreamItem> item = stream->next();
    if (input.stop.stop_requested()) return std::unexpected(run_stopped_error());
    if (!item) return std::unexpected(TurnFailure{"upstream_error", std::string(kNoMessageStop)});
    if (!item->has_value()) return std::unexpected(model_error_to_turn_error(item->error()));
    const ModelEvent& event = **item;
    if (const auto* start = std::get_if<stream::MessageStart>(&event.event)) {
      if (auto message = parse_json(start->message.text); message && message->is_object())
        if (const auto* reported = message->as_object().if_contains("usage")) merge_usage(usage, *reported);
    } else if (const auto* open = std::get_if<stream::ContentBlockStart>(&event.event)) {
      std::optional<boost::json::value> block = parse_json(open->content_block.text);
      blocks[open->index] =
          BlockState{{}, now(input), block && block->is_object() ? block->as_object() : boost::json::object{}};
    } else if (const auto* delta = std::get_if<stream::ContentBlockDelta>(&event.event)) {
      auto it = blocks.find(delta->index);
      if (it != blocks.end() && event.delta) on_delta(input, state, it->second, *event.delta, delta->delta);
    } else if (const auto* stop = std::get_if<stream::ContentBlockStop>(&event.event)) {
      if (auto it = blocks.find(stop->index); it != blocks.end()) on_block_stop(input, state, it->second);
    } else if (const auto* md = std::get_if<stream::MessageDelta>(&event.event)) {
      if (md->usage) {
        if (auto reported = parse_json(md->usage->text)) merge_usage(usage, *reported);
      }
      if (md->delta.stop_reason) result.stop_reason = md->delta.stop_reason;
    } else if (std::holds_alternative<stream::MessageStop>(event.event)) {
      result.blocks = finished_blocks(blocks);
      if (usage_seen != nullptr) result.usage = usage;
      return result;
    }
    // ping and unknown events change nothing.
  }
}

std::expected<void, TurnFailure> run_model_loop(const ModelLoopInput& input, ModelLoopState& state) {
  static const tools::ToolDispatcher kNoTools;
  const tools::ToolDispatcher& dispatcher = input.dispatcher ? *input.dispatcher : kNoTools;
  const auto build = [&] {
    ModelRequest request = build_model_request(input.model, input.agent, state.messages, input.run_code,
                                               input.sandbox, input.switches, input.tools);
    tools::keep_offered_tools(request, dispatcher);
    return request;
  };
  std::optional<std::string> summariser = input.summariser;
  std::uint32_t steps = 0;
  // Numbers every model call of the turn, summaries included, so each call's usage is
  // recorded under an id of its own.
  std::uint64_t calls = 0;
  bool compaction_forced = false;
  for (;;) {
    if (input.step_limit && steps == *input.step_limit)
      return std::unexpected(TurnFailure{"iteration_limit", std::string(kIterationLimitMessage)});
    ++steps;
    if (input.stop.stop_requested()) return std::unexpected(run_stopped_error());
    if (input.billing.check)
      if (std::optional<TurnFailure> refused = input.billing.check()) return std::unexpected(std::move(*refused));
    ModelRequest request = build();
    bool compacted = false;
    if (summariser) {
      boost::json::object summary_usage;
      auto outcome = compact_if_due(*input.client, *summariser, request.body, state.messages, compaction_forced,
                                    input.stop, &summary_usage);
      compaction_forced = false;
      const bool summarised = !outcome || *outcome;  // a summariser call was made
      if (summarised && input.billing.record)
        input.billing.record("compaction", ++calls, summary_usage,
                             outcome ? "ok" : (outcome.error().code == "cancelled" ? "cancelled" : "error"));
      if (outcome && *outcome && input.billing.check)
        if (std::optional<TurnFailure> refused = input.billing.check()) return std::unexpected(std::move(*refused));
      if (!outcome) {
        if (outcome.error().code == "cancelled") return std::unexpected(std::move(outcome.error()));
        summariser.reset();  // a failed summary switches compaction off for the turn
      } else if (*outcome) {
        compacted = true;
        request = build();
      }
    }

    const std::size_t parts_before = state.reply_parts.size();
    const std::size_t thinking_before = state.reply_thinking.size();
    boost::json::object usage;
    auto call = stream_model_call(input, request, state, &usage);
    if (input.billing.record) {
      std::string_view status = "ok";
      if (!call) status = call.error().code == "cancelled" ? "cancelled" : "error";
      else if (call->stop_reason == "refusal") status = "refused";
      input.billing.record("agent_turn", ++calls, usage, status);
    }
    if (!call) {
      const bool untouched =
          state.reply_parts.size() == parts_before && state.reply_thinking.size() == thinking_before;
      if (call.error().code == "conversation_too_long" && summariser && !compacted && untouched) {
        compaction_forced = true;
        continue;
      }
      return std::unexpected(std::move(call.error()));
    }

    boost::json::array tool_calls;
    for (const auto& block : call->blocks)
      if (block.is_object() && text_of(block.as_object(), "type") == "tool_use") tool_calls.push_back(block);
    const std::string stop_reason = call->stop_reason.value_or("");
    boost::json::object message{{"role", "assistant"}, {"content", std::move(call->blocks)}};

    if (stop_reason == "refusal") return std::unexpected(TurnFailure{"refused", std::string(kRefusedMessage)});
    if (stop_reason == "max_tokens" && !tool_calls.empty())
      return std::unexpected(TurnFailure{"max_tokens", std::string(kCutOffToolCallMessage)});
    if (stop_reason == "pause_turn") {
      state.messages.emplace_back(std::move(message));
      continue;
    }
    if (stop_reason != "tool_use" || tool_calls.empty()) {
      if (!message.at("content").as_array().empty()) state.messages.emplace_back(std::move(message));
      return {};
    }

    state.messages.emplace_back(std::move(message));
    boost::json::array results;
    bool ends_turn = false;
    for (const auto& call_block : tool_calls) {
      const boost::json::object& c = call_block.as_object();
      if (input.stop.stop_requested()) {
        results.emplace_back(error_result(text_of(c, "id"), run_stopped_error().message));
        continue;
      }
      tools::DispatchResult dispatched =
          tools::dispatch_tool_call(dispatcher, tools::tool_use_of(c), input.tool_context, state.reply_parts,
                                    input.send, [&] { return now(input); });
      results.emplace_back(std::move(dispatched.block));
      ends_turn = ends_turn || dispatched.ends_turn;
    }
    state.messages.emplace_back(boost::json::object{{"role", "user"}, {"content", std::move(results)}});
    if (input.stop.stop_requested()) return std::unexpected(run_stopped_error());
    if (ends_turn) return {};
  }
}

}  // namespace rux::turn
