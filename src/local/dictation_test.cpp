#include "local/dictation.hpp"

#include <gtest/gtest.h>

#include "local/testing/fake_commands.hpp"

namespace rux::local {
namespace {

using testing::RecordingChannel;

// A recogniser whose platform answers are scripted and whose handlers the test fires.
struct ScriptedRecogniser final : SpeechRecogniser {
  std::expected<RecognitionStatus, std::uint32_t> compile_result = RecognitionStatus::Success;
  PlatformResult start_result = {};
  PlatformResult stop_result = {};
  RecognitionHandlers handlers;
  int stops = 0, cancels = 0, closes = 0;

  std::expected<RecognitionStatus, std::uint32_t> compile_dictation() override { return compile_result; }
  PlatformResult start(RecognitionHandlers h) override {
    handlers = std::move(h);
    return start_result;
  }
  PlatformResult stop() override {
    ++stops;
    return stop_result;
  }
  PlatformResult cancel() override {
    ++cancels;
    return std::unexpected(0x80004005u);  // failures here must not matter
  }
  PlatformResult close() override {
    ++closes;
    return {};
  }
};

// What the program holds: released when a dictation is replaced, while the test keeps
// the scripted recogniser (and the handlers it was given) to look at and to fire.
struct HeldRecogniser final : SpeechRecogniser {
  explicit HeldRecogniser(std::shared_ptr<ScriptedRecogniser> r) : r(std::move(r)) {}
  std::expected<RecognitionStatus, std::uint32_t> compile_dictation() override { return r->compile_dictation(); }
  PlatformResult start(RecognitionHandlers h) override { return r->start(std::move(h)); }
  PlatformResult stop() override { return r->stop(); }
  PlatformResult cancel() override { return r->cancel(); }
  PlatformResult close() override { return r->close(); }
  std::shared_ptr<ScriptedRecogniser> r;
};

struct ScriptedBackend final : SpeechBackend {
  std::vector<std::string> languages = {"en-US", "de-DE"};
  std::optional<std::string> system = "en-US";
  std::optional<std::uint32_t> create_error;
  // What the next create hands out, and every recogniser handed out.
  std::function<void(ScriptedRecogniser&)> script = [](ScriptedRecogniser&) {};
  std::vector<std::shared_ptr<ScriptedRecogniser>> made;
  std::vector<std::string> created_for;

  std::optional<std::vector<std::string>> supported_languages() override { return languages; }
  std::optional<std::string> system_language() override { return system; }
  std::expected<std::unique_ptr<SpeechRecogniser>, std::uint32_t> create(const std::string& tag) override {
    if (create_error) return std::unexpected(*create_error);
    auto r = std::make_shared<ScriptedRecogniser>();
    script(*r);
    made.push_back(r);
    created_for.push_back(tag);
    return std::make_unique<HeldRecogniser>(r);
  }
};

std::vector<std::string> texts(RecordingChannel& channel) {
  std::vector<std::string> out;
  for (const auto& m : channel.messages()) out.push_back(m.data);
  return out;
}

TEST(Dictation, LanguageChoice) {
  struct Case {
    std::string_view requested;
    std::vector<std::string> supported;
    std::optional<std::string> system;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"en_us", {"de-DE", "en-US"}, std::nullopt, "en-US"},           // case and '_' do not matter
      {"en", {"de-DE", "en-US"}, std::nullopt, "en-US"},              // a bare primary subtag
      {"en", {"en-US", "en-GB"}, "en-GB", "en-GB"},                   // the system language first
      {"en", {"en-US", "fr-FR"}, "en-GB", "en-US"},                   // unless it is not supported
      {"en-AU", {"en-US", "en-GB"}, "en-GB", "en-GB"},
      {"de", {"en-US", "en-GB"}, "en-GB", std::nullopt},
      {"", {"en-US"}, "en-US", std::nullopt},                         // empty matches nothing
      {"en", {}, "en-US", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_language(c.requested, c.supported, c.system), c.chosen) << c.requested;
  }
}

TEST(Dictation, ThisPlatformHasNoRecognition) {
  Dictation dictation(make_unavailable_speech_backend());
  auto channel = std::make_shared<RecordingChannel>();
  for (std::string_view lang : {"en-US", "de", ""}) EXPECT_FALSE(dictation.available(lang)) << lang;
  EXPECT_EQ(dictation.start("en-US", channel), std::unexpected(std::string("unavailable")));
  EXPECT_TRUE(dictation.stop());
  EXPECT_TRUE(channel->messages().empty());
}

TEST(Dictation, TextEventsCarryEverythingDictatedSoFar) {
  auto backend = std::make_shared<ScriptedBackend>();
  Dictation dictation(backend);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(dictation.start("en", channel));
  auto& h = backend->made.at(0)->handlers;
  h.on_result(RecognitionStatus::Success, "hello");
  h.on_result(RecognitionStatus::TimeoutExceeded, "ignored");  // not a success: dropped
  h.on_result(RecognitionStatus::Success, "world");
  h.on_hypothesis("again");
  h.on_hypothesis("");
  h.on_completed(RecognitionStatus::Success);
  h.on_completed(RecognitionStatus::Success);  // a second terminal event is dropped
  EXPECT_EQ(texts(*channel), (std::vector<std::string>{R"({"kind":"text","text":"hello"})",
                                                       R"({"kind":"text","text":"hello world"})",
                                                       R"({"kind":"text","text":"hello world again"})",
                                                       R"({"kind":"text","text":"hello world"})",
                                                       R"({"kind":"end"})"}));
}

TEST(Dictation, HowRecognitionEndsDecidesTheTerminalEvent) {
  struct Case {
    RecognitionStatus status;
    bool text_committed;
    std::string_view event;
  };
  const Case cases[] = {
      {RecognitionStatus::Success, false, R"({"kind":"end"})"},
      {RecognitionStatus::UserCanceled, false, R"({"kind":"end"})"},
      {RecognitionStatus::TimeoutExceeded, false, R"({"kind":"end"})"},
      {RecognitionStatus::PauseLimitExceeded, false, R"({"kind":"end"})"},
      {RecognitionStatus::MicrophoneUnavailable, false, R"({"kind":"error","code":"not-allowed"})"},
      {RecognitionStatus::TopicLanguageNotSupported, false, R"({"kind":"error","code":"unavailable"})"},
      {RecognitionStatus::Other, false, R"({"kind":"error","code":"failed"})"},
      {RecognitionStatus::MicrophoneUnavailable, true, R"({"kind":"end"})"},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<ScriptedBackend>();
    Dictation dictation(backend);
    auto channel = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(dictation.start("en-US", channel));
    auto& h = backend->made.at(0)->handlers;
    if (c.text_committed) h.on_result(RecognitionStatus::Success, "hi");
    h.on_completed(c.status);
    EXPECT_EQ(texts(*channel).back(), c.event) << static_cast<int>(c.status);
  }
}

TEST(Dictation, ANewStartEndsTheOldDictationOnce) {
  auto backend = std::make_shared<ScriptedBackend>();
  Dictation dictation(backend);
  auto first = std::make_shared<RecordingChannel>();
  auto second = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(dictation.start("en-US", first));
  ASSERT_TRUE(dictation.start("de", second));
  auto old = backend->made.at(0);
  EXPECT_EQ(old->cancels, 1);
  EXPECT_EQ(old->closes, 1);
  EXPECT_EQ(backend->created_for, (std::vector<std::string>{"en-US", "de-DE"}));
  old->handlers.on_completed(RecognitionStatus::UserCanceled);  // the platform's own end, late
  backend->made.at(1)->handlers.on_result(RecognitionStatus::Success, "hallo");
  EXPECT_EQ(texts(*first), std::vector<std::string>{R"({"kind":"end"})"});
  EXPECT_EQ(texts(*second), std::vector<std::string>{R"({"kind":"text","text":"hallo"})"});
  ASSERT_TRUE(dictation.stop());
  EXPECT_EQ(backend->made.at(1)->stops, 1);
  EXPECT_EQ(old->stops, 0);
}

TEST(Dictation, AFailedStartSendsNothingAndHoldsNothing) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> create_error;
    std::function<void(ScriptedRecogniser&)> script;
    std::string_view code;
  };
  const Case cases[] = {
      {"privacy policy declined", kSpeechPrivacyDeclined, {}, "not-allowed"},
      {"access denied", kAccessDenied, {}, "not-allowed"},
      {"other platform failure", 0x80004005u, {}, "failed"},
      {"language not supported by the topic", std::nullopt,
       [](ScriptedRecogniser& r) { r.compile_result = RecognitionStatus::TopicLanguageNotSupported; }, "unavailable"},
      {"compile status other", std::nullopt,
       [](ScriptedRecogniser& r) { r.compile_result = RecognitionStatus::Other; }, "failed"},
      {"compile call fails", std::nullopt,
       [](ScriptedRecogniser& r) { r.compile_result = std::unexpected(kAccessDenied); }, "not-allowed"},
      {"start fails", std::nullopt,
       [](ScriptedRecogniser& r) { r.start_result = std::unexpected(0x8000FFFFu); }, "failed"},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<ScriptedBackend>();
    Dictation dictation(backend);
    auto running = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(dictation.start("en-US", running));  // a dictation already runs
    backend->create_error = c.create_error;
    if (c.script) backend->script = c.script;
    auto failing = std::make_shared<RecordingChannel>();
    EXPECT_EQ(dictation.start("en-US", failing), std::unexpected(std::string(c.code))) << c.name;
    EXPECT_TRUE(failing->messages().empty()) << c.name;
    EXPECT_EQ(texts(*running), std::vector<std::string>{R"({"kind":"end"})"}) << c.name;
    // Nothing is held: stop reaches no recogniser.
    ASSERT_TRUE(dictation.stop());
    for (const auto& r : backend->made) EXPECT_EQ(r->stops, 0) << c.name;
  }
}

TEST(Dictation, StopMapsThePlatformsFailure) {
  auto backend = std::make_shared<ScriptedBackend>();
  backend->script = [](ScriptedRecogniser& r) { r.stop_result = std::unexpected(kSpeechPrivacyDeclined); };
  Dictation dictation(backend);
  EXPECT_TRUE(dictation.stop());  // before any start: null
  ASSERT_TRUE(dictation.start("en-US", std::make_shared<RecordingChannel>()));
  EXPECT_EQ(dictation.stop(), std::unexpected(std::string("not-allowed")));
  // Stop leaves the dictation held: it is still there to stop again.
  EXPECT_EQ(dictation.stop(), std::unexpected(std::string("not-allowed")));
  EXPECT_EQ(backend->made.at(0)->stops, 2);
}

}  // namespace
}  // namespace rux::local
