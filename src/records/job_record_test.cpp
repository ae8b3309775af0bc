#include "records/job_record.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;
using testing::replace;

// Every optional value null, as the store's writer leaves a fresh job.
const std::string kQueued =
    R"({"id":"j1","job_type":"search.extract","organisation_id":null,"created_by":null,"resource_id":null,)"
    R"("status":"queued","attempts":0,"max_attempts":3,"priority":"normal","payload":null,"progress":null,)"
    R"("result":null,"error":null,"idempotency_key":null,"cancel_requested":false,"timeout_ms":120000,)"
    R"("created_at":"2024-05-01T09:30:00Z","not_before":null,"started_at":null,"heartbeat_at":null,)"
    R"("finished_at":null,"attempt_token":null,"run_token":null})";

const std::string kFailed =
    R"({"id":"j2","job_type":"agent.turn","organisation_id":"o1","created_by":"u1","resource_id":"c1",)"
    R"("status":"failed","attempts":1,"max_attempts":1,"priority":"high","payload":{"b":[1,2.5,"x"],"a":null},)"
    R"("progress":"half","result":[true],"error":{"code":"timeout","message":"the run exceeded its timeout"},)"
    R"("idempotency_key":"k","cancel_requested":true,"timeout_ms":3600000,"created_at":"2024-05-01T09:30:00Z",)"
    R"("not_before":"2024-05-01T09:30:00.001Z","started_at":"2024-05-01T09:31:00Z",)"
    R"("heartbeat_at":"2024-05-01T09:32:00Z","finished_at":"2024-05-01T10:31:00Z","attempt_token":"at",)"
    R"("run_token":"rt"})";

TEST(JobRecord, StoredTextsRoundTrip) {
  EXPECT_EQ(outcome(read_record<JobRecord>(kQueued)), kQueued);
  auto failed = read_record<JobRecord>(kFailed);
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(failed->error, (JobFailure{"timeout", "the run exceeded its timeout"}));
  EXPECT_EQ(failed->priority, JobPriority::High);
  // A value held in memory keeps its keys in ascending byte order when written.
  EXPECT_EQ(write_record(*failed), replace(kFailed, R"({"b":[1,2.5,"x"],"a":null})", R"({"a":null,"b":[1,2.5,"x"]})"));
  EXPECT_EQ(read_record<JobRecord>(write_record(*failed)), *failed);

  // `payload: null` is the JSON null value, not a missing payload.
  auto queued = read_record<JobRecord>(kQueued);
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->payload.is_null());
  EXPECT_FALSE(queued->progress || queued->result || queued->error);
}

TEST(JobRecord, AbsentNullAndArrayForms) {
  // The three owners and the other optional values may be absent or null alike.
  std::string minimal = kQueued;
  for (std::string_view key : {R"("organisation_id":null,)", R"("created_by":null,)", R"("resource_id":null,)",
                               R"("progress":null,)", R"("result":null,)", R"("error":null,)",
                               R"("idempotency_key":null,)", R"(,"not_before":null,"started_at":null)",
                               R"(,"heartbeat_at":null,"finished_at":null,"attempt_token":null,"run_token":null)"})
    minimal = replace(minimal, key, "");
  EXPECT_EQ(outcome(read_record<JobRecord>(minimal)), kQueued);

  // Progress reads any value but null as that value.
  for (std::string_view value : {"0", R"("x")", "[]", R"({"done":3})", "false"}) {
    auto job = read_record<JobRecord>(replace(kQueued, R"("progress":null)", R"("progress":)" + std::string(value)));
    ASSERT_TRUE(job) << value;
    ASSERT_TRUE(job->progress);
    EXPECT_EQ(write_record(*job).find(R"("progress":)" + std::string(value)) != std::string::npos, true) << value;
  }

  const std::string head21 =
      R"(["j1","search.extract",null,null,null,"queued",0,3,"normal",null,null,null,null,null,false,120000,)"
      R"("2024-05-01T09:30:00Z",null,null,null,null)";
  EXPECT_EQ(outcome(read_record<JobRecord>(head21 + "]")), kQueued);
  EXPECT_EQ(outcome(read_record<JobRecord>(head21 + ",null]")), kQueued);
  EXPECT_EQ(outcome(read_record<JobRecord>(head21 + ",null,null]")), kQueued);
  const std::string twenty = head21.substr(0, head21.size() - 5) + "]";
  EXPECT_EQ(outcome(read_record<JobRecord>(twenty)),
            "invalid length 20, expected struct JobRecord with 23 elements at line 1 column " +
                std::to_string(twenty.size()));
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
    auto job = read_record<JobRecord>(replace(kQueued, c.from, c.to));
    EXPECT_EQ(job ? std::string() : without_position(job.error().message), c.failure) << c.to;
  }
  for (std::string_view status : {"queued", "running", "succeeded", "failed", "cancelled", "dead"}) {
    auto job = read_record<JobRecord>(replace(kQueued, R"("status":"queued")", R"("status":")" + std::string(status) + "\""));
    ASSERT_TRUE(job) << status;
    EXPECT_EQ(enum_text(job->status), status);
    EXPECT_EQ(job_status_is_terminal(job->status), status != "queued" && status != "running") << status;
  }
}

TEST(JobRecord, PayloadNestingIsLimited) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto with_payload = [](const std::string& payload) {
    return read_record<JobRecord>(replace(kQueued, R"("payload":null)", R"("payload":)" + payload));
  };
  // The record's own object counts: 126 arrays inside it read, 127 or 200 do not.
  EXPECT_TRUE(with_payload(nested(126)));
  EXPECT_EQ(without_position(outcome(with_payload(nested(127)))), "recursion limit exceeded");
  EXPECT_EQ(without_position(outcome(with_payload(nested(200)))), "recursion limit exceeded");
  // An unknown key is skipped at any depth.
  EXPECT_TRUE(read_record<JobRecord>(replace(kQueued, R"("payload":null)", R"("extra":)" + nested(200) + R"(,"payload":null)")));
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
