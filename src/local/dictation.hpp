// Dictation: speech turned into text events for the front end.
//
// The plugin holds at most one dictation: one recogniser whose continuous recognition
// runs, and the event sink of the `start` call that created it. Events go out on the
// channel the page passed to `start`, one compact JSON object each:
//   {"kind":"text","text":<all text so far>}   a hypothesis or a final result
//   {"kind":"end"}                             ended normally, or replaced by a new start
//   {"kind":"error","code":<code>}             ended abnormally before any final text
// A sink sends at most one end or error, however the platform and a replacing `start`
// race. The speech platform sits behind `SpeechBackend`; where the system offers no
// recognition (this platform) the backend lists no language, so `availability`
// answers "unavailable" and `start` fails with "unavailable".
//
// States of the held dictation:  empty --start ok--> holding --start--> (empty, then
// holding the new one when it starts); `stop` and the end of recognition leave it held.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/commands.hpp"

namespace rux::local {

class TaskPool;

inline constexpr std::string_view kNotAllowed = "not-allowed";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kFailed = "failed";

// Platform failure codes (HRESULTs) that mean "not permitted"; every other is "failed".
inline constexpr std::uint32_t kSpeechPrivacyDeclined = 0x80045509u;
inline constexpr std::uint32_t kAccessDenied = 0x80070005u;
[[nodiscard]] std::string_view dictation_error_for(std::uint32_t platform_code);

enum class RecognitionStatus : std::uint8_t {
  Success = 0,
  TopicLanguageNotSupported = 1,
  UserCanceled = 5,
  TimeoutExceeded = 7,
  PauseLimitExceeded = 8,
  MicrophoneUnavailable = 10,
  Other = 255,
};

// Called on the platform's own threads.
struct RecognitionHandlers {
  std::function<void(std::string hypothesis)> on_hypothesis;
  std::function<void(RecognitionStatus, std::string text)> on_result;
  std::function<void(RecognitionStatus)> on_completed;
};

using PlatformResult = std::expected<void, std::uint32_t>;

class SpeechRecogniser {
 public:
  virtual ~SpeechRecogniser() = default;
  // Installs and compiles the dictation constraint; the compile status, or a failure.
  [[nodiscard]] virtual std::expected<RecognitionStatus, std::uint32_t> compile_dictation() = 0;
  // Registers the handlers and starts continuous recognition; returns once it runs.
  [[nodiscard]] virtual PlatformResult start(RecognitionHandlers handlers) = 0;
  [[nodiscard]] virtual PlatformResult stop() = 0;
  [[nodiscard]] virtual PlatformResult cancel() = 0;
  [[nodiscard]] virtual PlatformResult close() = 0;
};

class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;
  // The languages recognition supports, as the platform spells them; none when the
  // list cannot be had.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> supported_languages() = 0;
  [[nodiscard]] virtual std::optional<std::string> system_language() = 0;
  // A recogniser for a tag taken from `supported_languages`.
  [[nodiscard]] virtual std::expected<std::unique_ptr<SpeechRecogniser>, std::uint32_t> create(
      const std::string& tag) = 0;
};

// No recognition on this platform.
[[nodiscard]] std::shared_ptr<SpeechBackend> make_unavailable_speech_backend();

// "_" as "-", ASCII letters lower-cased.
[[nodiscard]] std::string normalise_language_tag(std::string_view tag);
// The supported tag (as the platform spells it) that serves a request: an exact match;
// else the system language when it shares the request's primary subtag; else the first
// supported tag with that primary subtag.
[[nodiscard]] std::optional<std::string> choose_language(std::string_view requested,
                                                         const std::vector<std::string>& supported,
                                                         const std::optional<std::string>& system);

class Dictation {
 public:
  explicit Dictation(std::shared_ptr<SpeechBackend> backend) : backend_(std::move(backend)) {}
  ~Dictation();

  [[nodiscard]] bool available(std::string_view lang);
  // Blocking: waits for the platform. Fails with a dictation error code.
  [[nodiscard]] std::expected<void, std::string> start(std::string_view lang, std::shared_ptr<Channel> events);
  [[nodiscard]] std::expected<void, std::string> stop();

 private:
  struct Sink;
  struct Active {
    std::shared_ptr<SpeechRecogniser> recogniser;
    std::shared_ptr<Sink> sink;
  };
  [[nodiscard]] std::optional<std::string> resolve_language(std::string_view lang);

  std::shared_ptr<SpeechBackend> backend_;
  std::mutex mu_;  // held only to take, copy or store `held_`
  std::optional<Active> held_;
};

// The `dictation` plugin's commands: `availability`, `start`, `stop`, each run on the
// pool.
class DictationPlugin final : public CommandDispatcher {
 public:
  DictationPlugin(std::shared_ptr<Dictation> dictation, std::shared_ptr<TaskPool> pool)
      : dictation_(std::move(dictation)), pool_(std::move(pool)) {}
  bool dispatch(CommandCall& call) override;

 private:
  std::shared_ptr<Dictation> dictation_;
  std::shared_ptr<TaskPool> pool_;
};

}  // namespace rux::local
