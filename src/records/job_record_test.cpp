#include "records/job_record.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;
using testing::replace;
using testing::kJobFailed;
using testing::kJobQueued;

TEST(JobRecord, ValuesOfStoredTexts) {
  auto failed = read_record<JobRecord>(kJobFailed);
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(failed->error, (JobFailure{"timeout", "the run exceeded its timeout"}));
  EXPECT_EQ(failed->priority, JobPriority::High);
  // A value held in memory keeps its keys in ascending byte order when written.
  const std::string unsorted = replace(kJobFailed, R"({"a":null,"b":[1,2.5,"x"]})", R"({"b":[1,2.5,"x"],"a":null})");
  EXPECT_EQ(outcome(read_record<JobRecord>(unsorted)), kJobFailed);

  // `payload: null` is the JSON null value, not a missing payload.
  auto queued = read_record<JobRecord>(kJobQueued);
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->payload.is_null());
  EXPECT_FALSE(queued->progress || queued->result || queued->error);
}

TEST(JobRecord, ProgressTakesAnyValue) {
  // Progress reads any value but null as that value.
  for (std::string_view value : {"0", R"("x")", "[]", R"({"done":3})", "false"}) {
    auto job = read_record<JobRecord>(replace(kJobQueued, R"("progress":null)", R"("progress":)" + std::string(value)));
    ASSERT_TRUE(job) << value;
    ASSERT_TRUE(job->progress);
    EXPECT_EQ(write_record(*job).find(R"("progress":)" + std::string(value)) != std::string::npos, true) << value;
  }
}

TEST(JobRecord, ValueForms) {
  struct Case {
    std::string_view from, to;
    std::string_view failure;  // empty: reads
  };
  const Case cases[] = {
      {R"("attempts":0)", R"("attempts":2147483647)", ""},
      {R"("attempts":0)", R"("attempts":-1)", ""},
      {R"("attempts":0)", R"("attempts":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("max_attempts":3)", R"("max_attempts":3.0)", "invalid type: floating point `3.0`, expected i32"},
      {R"("timeout_ms":120000)", R"("timeout_ms":9223372036854775807)", ""},
      {R"("timeout_ms":120000)", R"("timeout_ms":9223372036854775808)",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("status":"queued")", R"("status":"Queued")",
       "unknown variant `Queued`, expected one of `queued`, `running`, `succeeded`, `failed`, `cancelled`, `dead`"},
      {R"("status":"queued")", R"("status":"paused")",
       "unknown variant `paused`, expected one of `queued`, `running`, `succeeded`, `failed`, `cancelled`, `dead`"},
      {R"("priority":"normal")", R"("priority":"High")", "unknown variant `High`, expected `normal` or `high`"},
      {R"("payload":null,)", "", "missing field `payload`"},
      {R"("error":null)", R"("error":{"code":"timeout"})", "missing field `message`"},
      {R"("cancel_requested":false)", R"("cancel_requested":null)", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto job = read_record<JobRecord>(replace(kJobQueued, c.from, c.to));
    EXPECT_EQ(job ? std::string() : without_position(job.error().message), c.failure) << c.to;
  }
  for (std::string_view status : {"queued", "running", "succeeded", "failed", "cancelled", "dead"}) {
    auto job = read_record<JobRecord>(replace(kJobQueued, R"("status":"queued")", R"("status":")" + std::string(status) + "\""));
    ASSERT_TRUE(job) << status;
    EXPECT_EQ(enum_text(job->status), status);
    EXPECT_EQ(job_status_is_terminal(job->status), status != "queued" && status != "running") << status;
  }
}

TEST(JobRecord, PayloadNestingIsLimited) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto with_payload = [](const std::string& payload) {
    return read_record<JobRecord>(replace(kJobQueued, R"("payload":null)", R"("payload":)" + payload));
  };
  // The record's own object counts: 126 arrays inside it read, 127 or 200 do not.
  EXPECT_TRUE(with_payload(nested(126)));
  EXPECT_EQ(without_position(outcome(with_payload(nested(127)))), "recursion limit exceeded");
  EXPECT_EQ(without_position(outcome(with_payload(nested(200)))), "recursion limit exceeded");
  // An unknown key is skipped at any depth.
  EXPECT_TRUE(read_record<JobRecord>(replace(kJobQueued, R"("payload":null)", R"("extra":)" + nested(200) + R"(,"payload":null)")));
}

TEST(JobRecord, InMemorySelection) {
  auto job = [](std::string id, std::optional<std::string> org, std::optional<std::string> by,
                std::optional<std::string> resource) {
    JobRecord j;
    j.id = std::move(id);
    j.organisation_id = std::move(org);
    j.created_by = std::move(by);
    j.resource_id = std::move(resource);
    return j;
  };
  const std::vector<JobRecord> jobs = {
      job("a", "o1", "u1", "r1"), job("c", "o1", "u1", "r1"), job("b", "o1", "u1", "r1"),
      job("d", "o1", std::nullopt, std::nullopt), job("e", "o2", "u1", "r2"), job("f", std::nullopt, "u1", "r1x"),
  };
  auto ids = [](const std::vector<JobRecord>& list) {
    std::string out;
    for (const auto& j : list) out += j.id;
    return out;
  };
  auto select = [&](auto pred, std::size_t limit) {
    std::vector<JobRecord> matches;
    for (const auto& j : jobs)
      if (pred(j)) matches.push_back(j);
    return ids(newest_jobs(std::move(matches), limit));
  };
  struct Case {
    std::string_view name;
    std::string got, want;
  };
  const Case cases[] = {
      {"person, limit 2", select([](const JobRecord& j) { return is_persons_job(j, "o1", "u1"); }, 2), "cb"},
      {"person, limit 10", select([](const JobRecord& j) { return is_persons_job(j, "o1", "u1"); }, 10), "cba"},
      {"person, limit 0", select([](const JobRecord& j) { return is_persons_job(j, "o1", "u1"); }, 0), ""},
      {"person without org", select([](const JobRecord& j) { return is_persons_job(j, "", "u1"); }, 10), ""},
      {"resource", select([](const JobRecord& j) { return is_resources_job(j, "r1"); }, 10), "cba"},
      {"resource is not a prefix", select([](const JobRecord& j) { return is_resources_job(j, "r"); }, 10), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace rux
