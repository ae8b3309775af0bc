#include "local/dictation.hpp"

#include "base/json_writer.hpp"
#include "local/task_pool.hpp"

namespace rux::local {

std::string_view dictation_error_for(std::uint32_t platform_code) {
  return platform_code == kSpeechPrivacyDeclined || platform_code == kAccessDenied ? kNotAllowed : kFailed;
}

namespace {

class UnavailableBackend final : public SpeechBackend {
 public:
  std::optional<std::vector<std::string>> supported_languages() override { return std::vector<std::string>{}; }
  std::optional<std::string> system_language() override { return std::nullopt; }
  std::expected<std::unique_ptr<SpeechRecogniser>, std::uint32_t> create(const std::string&) override {
    return std::unexpected(0x80004001u);  // not implemented
  }
};

std::string_view primary_subtag(std::string_view normalised) { return normalised.substr(0, normalised.find('-')); }

std::string combine_text(const std::string& committed, const std::string& piece) {
  if (piece.empty()) return committed;
  if (committed.empty()) return piece;
  return committed + " " + piece;
}

}  // namespace

std::shared_ptr<SpeechBackend> make_unavailable_speech_backend() { return std::make_shared<UnavailableBackend>(); }

std::string normalise_language_tag(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c == '_') c = '-';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> choose_language(std::string_view requested, const std::vector<std::string>& supported,
                                           const std::optional<std::string>& system) {
  const std::string want = normalise_language_tag(requested);
  for (const auto& tag : supported) {
    if (normalise_language_tag(tag) == want) return tag;
  }
  if (system && !supported.empty()) {
    const std::string sys = normalise_language_tag(*system);
    if (primary_subtag(sys) == primary_subtag(want)) {
      for (const auto& tag : supported) {
        if (normalise_language_tag(tag) == sys) return tag;
      }
    }
  }
  for (const auto& tag : supported) {
    if (primary_subtag(normalise_language_tag(tag)) == primary_subtag(want)) return tag;
  }
  return std::nullopt;
}

struct Dictation::Sink {
  explicit Sink(std::shared_ptr<Channel> c) : channel(std::move(c)) {}

  std::string committed_text() {
    std::lock_guard lock(mu);
    return committed;
  }
  void send_text(const std::string& text) {
    std::string json = R"({"kind":"text","text":)";
    append_json_string(json, text);
    json += '}';
    (void)channel->send_json(std::move(json));
  }
  // Terminal events: the first one wins, later ones are dropped.
  void send_terminal(std::string json) {
    if (finished.exchange(true)) return;
    (void)channel->send_json(std::move(json));
  }
  void send_end() { send_terminal(R"({"kind":"end"})"); }
  void send_error(std::string_view code) {
    std::string json = R"({"kind":"error","code":)";
    append_json_string(json, code);
    json += '}';
    send_terminal(std::move(json));
  }

  std::shared_ptr<Channel> channel;
  std::mutex mu;  // guards `committed` only
  std::string committed;
  std::atomic<bool> finished{false};
};

Dictation::~Dictation() = default;

std::optional<std::string> Dictation::resolve_language(std::string_view lang) {
  const auto supported = backend_->supported_languages();
  if (!supported) return std::nullopt;
  return choose_language(lang, *supported, backend_->system_language());
}

bool Dictation::available(std::string_view lang) { return resolve_language(lang).has_value(); }

std::expected<void, std::string> Dictation::start(std::string_view lang, std::shared_ptr<Channel> events) {
  std::optional<Active> previous;
  {
    std::lock_guard lock(mu_);
    previous.swap(held_);
  }
  if (previous) {
    // Failures while abandoning the old dictation change nothing: it is over either way.
    (void)previous->recogniser->cancel();
    (void)previous->recogniser->close();
    previous->sink->send_end();
    previous.reset();
  }
  auto sink = std::make_shared<Sink>(std::move(events));
  const auto tag = resolve_language(lang);
  if (!tag) return std::unexpected(std::string(kUnavailable));
  auto created = backend_->create(*tag);
  if (!created) return std::unexpected(std::string(dictation_error_for(created.error())));
  std::shared_ptr<SpeechRecogniser> recogniser = std::move(*created);
  if (!recogniser) return std::unexpected(std::string(kFailed));
  const auto compiled = recogniser->compile_dictation();
  if (!compiled) return std::unexpected(std::string(dictation_error_for(compiled.error())));
  if (*compiled == RecognitionStatus::TopicLanguageNotSupported) return std::unexpected(std::string(kUnavailable));
  if (*compiled != RecognitionStatus::Success) return std::unexpected(std::string(kFailed));

  RecognitionHandlers handlers;
  handlers.on_hypothesis = [sink](std::string hypothesis) {
    sink->send_text(combine_text(sink->committed_text(), hypothesis));
  };
  handlers.on_result = [sink](RecognitionStatus status, std::string text) {
    if (status != RecognitionStatus::Success) return;
    std::string combined;
    {
      std::lock_guard lock(sink->mu);
      sink->committed = combine_text(sink->committed, text);
      combined = sink->committed;
    }
    sink->send_text(combined);
  };
  handlers.on_completed = [sink](RecognitionStatus status) {
    const bool normal = status == RecognitionStatus::Success || status == RecognitionStatus::UserCanceled ||
                        status == RecognitionStatus::TimeoutExceeded ||
                        status == RecognitionStatus::PauseLimitExceeded;
    if (normal || !sink->committed_text().empty()) {
      sink->send_end();
    } else if (status == RecognitionStatus::MicrophoneUnavailable) {
      sink->send_error(kNotAllowed);
    } else if (status == RecognitionStatus::TopicLanguageNotSupported) {
      sink->send_error(kUnavailable);
    } else {
      sink->send_error(kFailed);
    }
  };
  if (auto started = recogniser->start(std::move(handlers)); !started) {
    return std::unexpected(std::string(dictation_error_for(started.error())));
  }
  std::lock_guard lock(mu_);
  held_ = Active{std::move(recogniser), std::move(sink)};
  return {};
}

std::expected<void, std::string> Dictation::stop() {
  std::shared_ptr<SpeechRecogniser> recogniser;
  {
    std::lock_guard lock(mu_);
    if (held_) recogniser = held_->recogniser;
  }
  if (!recogniser) return {};
  if (auto stopped = recogniser->stop(); !stopped) return std::unexpected(std::string(dictation_error_for(stopped.error())));
  return {};
}

bool DictationPlugin::dispatch(CommandCall& call) {
  if (call.name == "availability") {
    auto lang = call.string_arg("lang");
    if (!lang) return true;
    pool_->spawn([d = dictation_, reply = call.reply, lang = std::move(*lang)] {
      reply->resolve(d->available(lang) ? R"("available")" : R"("unavailable")");
    });
    return true;
  }
  if (call.name == "start") {
    auto lang = call.string_arg("lang");
    if (!lang) return true;
    auto channel = call.channel_arg("onEvent");
    if (!channel) return true;
    pool_->spawn([d = dictation_, reply = call.reply, lang = std::move(*lang), channel = std::move(channel)] {
      auto started = d->start(lang, channel);
      if (started) reply->resolve("null");
      else reply->reject(started.error());
    });
    return true;
  }
  if (call.name == "stop") {
    pool_->spawn([d = dictation_, reply = call.reply] {
      auto stopped = d->stop();
      if (stopped) reply->resolve("null");
      else reply->reject(stopped.error());
    });
    return true;
  }
  return false;
}

}  // namespace rux::local
