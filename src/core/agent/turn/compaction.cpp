#include "core/agent/turn/compaction.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/unicode_text.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/agent/model/model_catalogue.hpp"
#include "core/agent/model/prompt_texts.hpp"
#include "core/agent/model/small_model.hpp"
#include "core/agent/model/wire_helpers.hpp"
#include "core/agent/turn/model_access.hpp"

namespace rux::turn {

namespace {

std::string trimmed_text(std::string_view text) { return std::string(trim_white_space(text)); }

std::optional<std::string_view> endpoint_of(std::string_view model) {
  const ModelInfo* info = find_model(model);
  if (!info) return std::nullopt;
  const bool eu = model.ends_with("-eu");
  switch (info->provider) {
    case ModelProvider::Gemini: return eu ? "vertex_ai" : "gemini_api";
    case ModelProvider::Mistral: return "mistral";
    case ModelProvider::OpenAI: return eu ? "azure_openai" : "openai";
    case ModelProvider::DeepSeek: return "deepseek";
    default: return std::nullopt;
  }
}

struct Summary {
  std::string text;
  std::optional<std::string> stop_reason;
};

void merge_reported(boost::json::object& usage, std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (!ec) merge_usage(usage, v);
}

std::expected<Summary, TurnFailure> summarise(const ModelClient& client, std::string_view model,
                                              const std::string& transcript, std::stop_token stop,
                                              boost::json::object& usage) {
  ModelRequest request;
  request.body = boost::json::object{
      {"model", model},
      {"max_tokens", kSummaryMaxTokens},
      {"stream", true},
      {"system", boost::json::array{boost::json::object{{"type", "text"}, {"text", kSummariserPrompt}}}},
      {"messages", boost::json::array{boost::json::object{
                       {"role", "user"},
                       {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", transcript}}}}}}}};
  auto opened = client.stream(request, stop);
  if (stop.stop_requested()) return std::unexpected(run_stopped_error());
  if (!opened) return std::unexpected(model_error_to_turn_error(opened.error()));
  Summary summary;
  for (;;) {
    std::optional<StreamItem> item = (*opened)->next();
    if (stop.stop_requested()) return std::unexpected(run_stopped_error());
    if (!item)
      return std::unexpected(model_error_to_turn_error(ModelError::stream("the summary's stream ended before message_stop")));
    if (!item->has_value()) return std::unexpected(model_error_to_turn_error(item->error()));
    const ModelEvent& event = **item;
    if (std::holds_alternative<stream::ContentBlockDelta>(event.event) && event.delta) {
      if (const auto* text = std::get_if<TextDelta>(&*event.delta)) summary.text += text->text;
    } else if (const auto* start = std::get_if<stream::MessageStart>(&event.event)) {
      boost::system::error_code ec;
      boost::json::value message = boost::json::parse(start->message.text, ec);
      if (!ec && message.is_object())
        if (const auto* reported = message.as_object().if_contains("usage")) merge_usage(usage, *reported);
    } else if (const auto* md = std::get_if<stream::MessageDelta>(&event.event)) {
      if (md->usage) merge_reported(usage, md->usage->text);
      if (md->delta.stop_reason) summary.stop_reason = md->delta.stop_reason;
    } else if (std::holds_alternative<stream::MessageStop>(event.event)) {
      return summary;
    }
  }
}

}  // namespace

void merge_usage(boost::json::object& usage, const boost::json::value& reported) {
  if (!reported.is_object()) return;
  for (const auto& [key, value] : reported.as_object())
    if (!value.is_null()) usage[key] = value;
}

std::optional<std::string> choose_summariser(const AppState& state, std::string_view organisation_id,
                                             std::string_view model,
                                             std::optional<std::span<const std::string>> allowed_models) {
  const SmallModelChoice choice = pick_small_model(model);
  const auto* small = std::get_if<std::string>(&choice);
  if (!small) return std::nullopt;
  std::string candidate = *small;
  if (allowed_models && std::find(allowed_models->begin(), allowed_models->end(), candidate) == allowed_models->end())
    candidate = std::string(model);
  auto settings = effective_ai_settings(state, organisation_id);
  if (!settings || !require_agent_model(*settings, candidate)) return std::nullopt;
  return candidate;
}

std::size_t estimate_request_tokens(const boost::json::value& body) { return boost::json::serialize(body).size() / 3; }

std::string compaction_transcript(std::span<const boost::json::value> messages) {
  const std::vector<boost::json::value> cut = messages_since_compaction(messages);
  std::vector<TranscriptLine> entries;
  for (const auto& m : cut)
    if (auto line = compaction_line(m)) entries.push_back(std::move(*line));
  if (entries.empty()) return {};
  const std::size_t n = entries.size();
  std::vector<std::optional<std::string>> chosen(n);
  chosen[n - 1] = truncate_middle(entries[n - 1].text, kTranscriptBudget / 2);
  if (n > 1) chosen[0] = truncate_middle(entries[0].text, kTranscriptBudget / 4);
  for (std::size_t i = n; i-- > 0;) {
    if (!entries[i].is_person_text) continue;
    if (!chosen[i]) chosen[i] = truncate_middle(entries[i].text, kTranscriptBudget / 8);
    break;
  }
  std::size_t used = 0;
  for (const auto& c : chosen)
    if (c) used += c->size();
  std::size_t budget = used > kTranscriptBudget ? 0 : kTranscriptBudget - used;
  for (std::size_t i = n - 1; i-- > 0;) {
    if (chosen[i]) continue;
    if (entries[i].text.size() <= budget) {
      budget -= entries[i].text.size();
      chosen[i] = entries[i].text;
    }
  }
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!chosen[i]) {
      gap = true;
      continue;
    }
    if (gap) {
      if (!out.empty()) out += "\n\n";
      out += "[Some messages are left out here.]";
      gap = false;
    }
    if (!out.empty()) out += "\n\n";
    out += *chosen[i];
  }
  if (gap) {
    if (!out.empty()) out += "\n\n";
    out += "[Some messages are left out here.]";
  }
  return out;
}

std::expected<bool, TurnFailure> compact_if_due(const ModelClient& client, std::string_view summariser,
                                                const boost::json::value& request_body,
                                                std::vector<boost::json::value>& messages, bool forced,
                                                std::stop_token stop, boost::json::object* usage_seen) {
  if (!forced && estimate_request_tokens(request_body) <= kCompactAboveTokens) return false;
  boost::json::object unused;
  const std::string transcript = "<transcript>\n" + compaction_transcript(messages) + "\n</transcript>\n\n" +
                                 std::string(prompts::kCompactionInstructions);
  auto summary = summarise(client, summariser, transcript, stop, usage_seen != nullptr ? *usage_seen : unused);
  if (!summary) return std::unexpected(std::move(summary.error()));
  const auto fail = [](std::string_view text) {
    return std::unexpected(model_error_to_turn_error(ModelError::stream(std::string(text))));
  };
  if (summary->stop_reason == "max_tokens") return fail("the summary was cut off at its output limit");
  if (summary->stop_reason == "refusal") return fail("the model declined to summarise");
  std::string_view text = summary->text;
  const auto open = text.find("<summary>");
  const auto close = text.rfind("</summary>");
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 9)
    text = text.substr(open + 9, close - open - 9);
  const std::string trimmed = trimmed_text(text);
  if (trimmed.empty()) return fail("the summary came back empty");
  boost::json::object block{{"type", "compaction"}, {"content", "<summary>" + trimmed + "</summary>"}};
  if (auto endpoint = endpoint_of(summariser)) block["endpoint"] = *endpoint;
  messages.emplace_back(boost::json::object{{"role", "assistant"}, {"content", boost::json::array{std::move(block)}}});
  return true;
}

}  // namespace rux::turn
