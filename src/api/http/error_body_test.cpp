#include "api/http/error_body.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace rux::http {
namespace {

TEST(ErrorBody, KeysInTheirOrderAndOptionalPartsLeftOut) {
  struct Case {
    AppError error;
    const char* body;
  };
  const Case cases[] = {
      {AppError::make(409, "conflict", "organisation slug already exists"),
       R"({"error":{"code":"conflict","message":"organisation slug already exists"}})"},
      {AppError::validation("name", "too_short", "name is too short").with_details(boost::json::parse(R"({"min":2})")),
       R"({"error":{"code":"validation_failed","message":"name is too short","field":"name","reason":"too_short","details":{"min":2}}})"},
      {AppError::make(400, "bad", "x").with_details(nullptr), R"({"error":{"code":"bad","message":"x","details":null}})"},
      {AppError::make(400, "bad", "say \"hi\"\n"), R"({"error":{"code":"bad","message":"say \"hi\"\n"}})"},
  };
  for (const auto& c : cases) {
    const Response r = ErrorBody::to_json(c.error);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.status, c.error.status);
    EXPECT_EQ(r.headers.find("content-type"), std::optional<std::string_view>("application/json"));
  }
  // The in-memory form follows the sorted order of every other answer.
  boost::json::object o;
  write_error_detail(o, "error", AppError::validation("f", "r", "m"));
  EXPECT_EQ(to_json_text(o), R"({"error":{"code":"validation_failed","field":"f","message":"m","reason":"r"}})");
}

TEST(ErrorBody, RetryAfterOnlyForUnavailable) {
  EXPECT_EQ(ErrorBody::to_json(AppError::make(503, "unavailable", "x")).headers.find("retry-after"),
            std::optional<std::string_view>("2"));
  EXPECT_FALSE(ErrorBody::to_json(AppError::make(503, "other", "x")).headers.contains("retry-after"));
}

TEST(ErrorBody, AnswerByStatusClass) {
  const std::uint16_t kept[] = {404};
  struct Case {
    AppError error;
    std::uint16_t status;
    bool retry_after;
  };
  const Case cases[] = {
      {AppError::make(404, "not_found", "x"), 404, false},
      {AppError::make(409, "conflict", "x"), 500, false},
      {AppError::make(500, "unavailable", "x"), 503, true},
  };
  for (const auto& c : cases) {
    const Response r = answer_by_status_class(c.error, kept);
    EXPECT_EQ(r.status, c.status) << c.error.code;
    EXPECT_EQ(r.headers.contains("retry-after"), c.retry_after);
    EXPECT_NE(r.body.find(c.error.code), std::string::npos);  // the body keeps its own code
  }
}

}  // namespace
}  // namespace rux::http
