#include "proto/outbox_event.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;

const std::string kEvent =
    R"({"id":"0190a1b2-0000-7000-8000-000000000001","shard":7,"subject":"rux.events.v1.organisation.created",)"
    R"("organisation_id":"org \"1\"","payload":[0,10,255],"created_at":"2023-11-14T22:13:20.120Z","email":null})";

const std::string kWithEmail =
    R"({"id":"e2","shard":0,"subject":"rux.events.v1.email.requested","organisation_id":"o","payload":[],)"
    R"("created_at":"2023-11-14T22:13:20Z","email":{"id":"mail-1","sealed":"c2VhbGVk"}})";

std::string with(std::string_view from, std::string_view to, std::string text = kEvent) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(OutboxEventRecord, StoredTexts) {
  auto event = read_record<OutboxEvent>(kEvent);
  ASSERT_TRUE(event) << event.error().message;
  EXPECT_EQ(event->payload, (std::vector<std::uint8_t>{0, 10, 255}));
  EXPECT_EQ(event->organisation_id, "org \"1\"");
  EXPECT_EQ(event->created_at, (Timestamp{1'700'000'000, 120'000'000}));
  EXPECT_EQ(write_record(*event), kEvent);
  EXPECT_EQ(outcome(read_record<OutboxEvent>(kWithEmail)), kWithEmail);
  EXPECT_EQ(read_record<OutboxEvent>(kWithEmail)->email, (PendingEmail{"mail-1", "c2VhbGVk"}));

  // No `email` reads as none; the array form needs all seven, `email` as null.
  EXPECT_EQ(outcome(read_record<OutboxEvent>(with(R"(,"email":null)", ""))), kEvent);
  const std::string array =
      R"(["0190a1b2-0000-7000-8000-000000000001",7,"rux.events.v1.organisation.created","org \"1\"",[0,10,255],)"
      R"("2023-11-14T22:13:20.120Z",null])";
  EXPECT_EQ(outcome(read_record<OutboxEvent>(array)), kEvent);
  const std::string six = array.substr(0, array.size() - 6) + "]";
  EXPECT_EQ(outcome(read_record<OutboxEvent>(six)),
            "invalid length 6, expected struct OutboxEvent with 7 elements at line 1 column " +
                std::to_string(six.size()));
  EXPECT_EQ(outcome(read_record<OutboxEvent>(with(R"("email":null)", R"("email":["m","s"])"))),
            with(R"("email":null)", R"("email":{"id":"m","sealed":"s"})"));
}

TEST(OutboxEventRecord, Failures) {
  struct Case {
    std::string text;
    std::string_view failure;  // without its position
  };
  const Case cases[] = {
      {with("[0,10,255]", "[0,256]"), "invalid value: integer `256`, expected u8"},
      {with("[0,10,255]", "[-1]"), "invalid value: integer `-1`, expected u8"},
      {with("[0,10,255]", "[1.0]"), "invalid type: floating point `1.0`, expected u8"},
      {with("[0,10,255]", R"("AAr/")"), "invalid type: string \"AAr/\", expected a sequence"},
      {with(R"("shard":7)", R"("shard":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {with(R"("email":null)", R"("email":{"id":"m"})"), "missing field `sealed`"},
      {with(R"("email":null)", R"("email":["m"])"), "invalid length 1, expected struct PendingEmail with 2 elements"},
      {with(R"("payload":[0,10,255],)", ""), "missing field `payload`"},
      {with(R"("subject":"rux.events.v1.organisation.created",)", ""), "missing field `subject`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_position(outcome(read_record<OutboxEvent>(c.text))), c.failure) << c.text;
  }
  // The builder never writes a negative shard, but the reader takes one.
  auto negative = read_record<OutboxEvent>(with(R"("shard":7)", R"("shard":-1)"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->shard, -1);
}

}  // namespace
}  // namespace rux
