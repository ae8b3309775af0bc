// The requests an app makes for generated images and for AI decisions, and why a
// conversation's message queue paused. These records refuse keys they do not know: a
// key in another case style (`referenceImages`) fails naming the keys accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "records/enums.hpp"

namespace rux {

enum class QuestionKind { Boolean, Choice, Score };
RUX_ENUM_SPELLINGS(QuestionKind, "boolean", "choice", "score")

struct ImageGenerationRequest {
  std::string prompt;
  std::optional<std::string> size;
  std::optional<std::uint32_t> count;
  std::vector<std::string> reference_images;
  std::optional<std::string> provider;
  friend bool operator==(const ImageGenerationRequest&, const ImageGenerationRequest&) = default;
};
constexpr auto describe(codec::Tag<ImageGenerationRequest>) {
  using R = ImageGenerationRequest;
  using codec::field;
  return codec::record("ImageGenerationRequest", field("prompt", &R::prompt), field("size", &R::size).defaulted(),
                       field("count", &R::count).defaulted(),
                       field("reference_images", &R::reference_images).defaulted(),
                       field("provider", &R::provider).defaulted())
      .deny_unknown_keys();
}

struct DecisionOption {
  std::string name;
  std::optional<std::string> description;
  friend bool operator==(const DecisionOption&, const DecisionOption&) = default;
};
constexpr auto describe(codec::Tag<DecisionOption>) {
  return codec::record("DecisionOption", codec::field("name", &DecisionOption::name),
                       codec::field("description", &DecisionOption::description).defaulted())
      .deny_unknown_keys();
}

struct Question {
  std::string id;
  QuestionKind kind = QuestionKind::Boolean;
  std::string prompt;
  std::vector<DecisionOption> options;  // choice questions
  std::optional<std::uint32_t> scale;   // score questions: the top of the scale
  friend bool operator==(const Question&, const Question&) = default;
};
constexpr auto describe(codec::Tag<Question>) {
  using R = Question;
  using codec::field;
  return codec::record("Question", field("id", &R::id), field("kind", &R::kind), field("prompt", &R::prompt),
                       field("options", &R::options).defaulted(), field("scale", &R::scale).defaulted())
      .deny_unknown_keys();
}

struct DecisionRequest {
  boost::json::value state;  // the app's state the questions are about
  std::vector<Question> questions;
  friend bool operator==(const DecisionRequest&, const DecisionRequest&) = default;
};
constexpr auto describe(codec::Tag<DecisionRequest>) {
  return codec::record("DecisionRequest", codec::field("state", &DecisionRequest::state).defaulted(),
                       codec::field("questions", &DecisionRequest::questions))
      .deny_unknown_keys();
}

}  // namespace rux
