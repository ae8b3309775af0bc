#include "core/agent/model/model_error.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

using Kind = ModelError::Kind;
using namespace std::chrono_literals;

std::string err(std::string_view type, std::string_view message) {
  return R"({"type":"error","error":{"type":")" + std::string(type) + R"(","message":")" + std::string(message) + "\"}}";
}

TEST(ClassifyAnthropicError, ByStatusTypeAndMessage) {
  struct Case {
    std::uint16_t status;
    std::string body;
    Kind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {400, err("invalid_request_error", "Your credit balance is too low"), Kind::BillingLimit,
       "the model provider's spend or credit limit was reached: Your credit balance is too low"},
      {400, err("billing_error", "nope"), Kind::BillingLimit, "the model provider's spend or credit limit was reached: nope"},
      {400, err("invalid_request_error", "prompt is too long: 210000 tokens > 200000 maximum"),
       Kind::ConversationTooLong, "the conversation no longer fits the model's context window"},
      {400, err("invalid_request_error", "Prompt is too long"), Kind::RequestRejected,
       "invalid request to the model provider: Prompt is too long"},
      {401, err("authentication_error", "invalid x-api-key"), Kind::AuthFailed, "model provider authentication failed"},
      {402, err("x", "pay up"), Kind::BillingLimit, "the model provider's spend or credit limit was reached: pay up"},
      {403, err("permission_error", "no"), Kind::AuthFailed, "model provider authentication failed"},
      {403, err("permission_error", "Spend Limit reached"), Kind::BillingLimit,
       "the model provider's spend or credit limit was reached: Spend Limit reached"},
      {404, err("not_found_error", "Model: nope"), Kind::ModelUnavailable, "the model isn't available from its provider: Model: nope"},
      {404, err("not_found_error", "no such route"), Kind::RequestRejected, "invalid request to the model provider: no such route"},
      {408, "", Kind::Upstream, "model provider error 408: "},
      {413, "too big", Kind::ConversationTooLong, "the conversation no longer fits the model's context window"},
      {422, err("x", "bad"), Kind::RequestRejected, "invalid request to the model provider: bad"},
      {429, err("rate_limit_error", "slow down"), Kind::RateLimited, "rate limited by the model provider"},
      {429, err("rate_limit_error", "CREDIT BALANCE low"), Kind::BillingLimit,
       "the model provider's spend or credit limit was reached: CREDIT BALANCE low"},
      {529, err("overloaded_error", "Overloaded"), Kind::Overloaded, "the model provider is overloaded"},
      {503, "<html>" + std::string(600, 'x'), Kind::Upstream, ""},
      // The provider's words are redacted before they are kept.
      {400, err("invalid_request_error", "mail bob@example.com failed"), Kind::RequestRejected,
       "invalid request to the model provider: mail [email] failed"},
  };
  for (const Case& c : cases) {
    const ModelError e = classify_anthropic_error(c.status, c.body);
    EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
    if (!c.text.empty()) {
      EXPECT_EQ(e.text(), c.text) << c.status << " " << c.body;
    }
  }
  // A non-JSON body gives its first 500 characters (then the 400-character cap applies).
  const ModelError html = classify_anthropic_error(503, "<html>" + std::string(600, 'x'));
  EXPECT_EQ(html.status, 503);
  EXPECT_EQ(html.message, "<html>" + std::string(394, 'x') + "\u2026");
}

TEST(DescribeFailedCall, CodeAndDetail) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::optional<std::string_view> amzn;
    std::string_view want;
  };
  const Case cases[] = {
      {401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})", {},
       "anthropic answered 401 authentication_error: invalid x-api-key"},
      {400, "plain words", {}, "anthropic answered 400: plain words"},
      {400, "", {}, "anthropic answered 400"},
      {400, "plain", "ValidationException:http://x", "anthropic answered 400 ValidationException: plain"},
      {404, R"({"code":404,"message":"Model x"})", {}, "anthropic answered 404 404: Model x"},
      {400, R"({"error":{"type":"has space","status":"INVALID"},"detail":"d"})", {}, "anthropic answered 400 INVALID: d"},
      {422, R"({"detail":[{"msg":"a"},{"loc":1},{"msg":"b"}]})", {}, "anthropic answered 422: a; b"},
      {400, R"([{"error":{"message":"first"}}])", {}, "anthropic answered 400: first"},
      {400, R"({"error":{"message":"call 555 123 4567"}})", {}, "anthropic answered 400: call [number]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_failed_call("anthropic", c.status, c.body, c.amzn), c.want) << c.body;
}

TEST(ParseRetryAfter, NumbersOnly) {
  struct Case {
    std::string_view value;
    std::optional<std::chrono::nanoseconds> want;
  };
  const Case cases[] = {
      {"3", 3s},
      {" 1.5\t", 1500ms},
      {"120", 30s},
      {"+2", 2s},
      {"0", 0s},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"soon", std::nullopt},
      {"-1", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"3\x01", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.want) << c.value;
}

TEST(MapProviderError, CodesAndDetailedInner) {
  EXPECT_EQ(map_provider_error(ModelError::rate_limited()), "rate_limited");
  EXPECT_EQ(map_provider_error(ModelError::stream("x")), "upstream_error");
  EXPECT_EQ(map_provider_error(ModelError::network("x")), "provider_unreachable");
  EXPECT_EQ(map_provider_error(ModelError::unsupported("x")), "agent_unavailable");
  const ModelError detailed = ModelError::detailed("anthropic answered 401", ModelError::auth_failed());
  EXPECT_EQ(map_provider_error(detailed), "provider_auth_failed");
  EXPECT_EQ(detailed.text(), "anthropic answered 401");
}

}  // namespace
}  // namespace rux
