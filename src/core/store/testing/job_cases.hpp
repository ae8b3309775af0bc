// JobStore cases for every back end that serves jobs: the idempotency keys, the
// unpublished marks, the plain save that never loses a cancel request, the three
// compare-and-set writes of the workers, the lists, the purge and the day pages.
#pragma once

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "core/store/job_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class JobCases : public StoreCasesTest<BackEnd> {
 protected:
  static constexpr Duration kRetention{604'800, 0};

  JobStore& jobs() { return *this->stores().jobs; }

  JobRecord job(std::string id, std::optional<std::string> key = std::nullopt,
                std::optional<std::string> org = "o1") const {
    JobRecord j;
    j.id = std::move(id);
    j.job_type = "file.purge";
    j.organisation_id = std::move(org);
    j.idempotency_key = std::move(key);
    j.max_attempts = 5;
    j.timeout_ms = 1'800'000;
    j.payload = boost::json::object{{"organisation_id", "o1"}};
    j.created_at = this->t_;
    return j;
  }
  JobRecord stored(std::string_view id) {
    auto got = jobs().get_job(id);
    EXPECT_TRUE(got && *got) << id;
    return got && *got ? **got : JobRecord{};
  }
  void put(const JobRecord& j) {
    auto r = jobs().enqueue_job(kRetention, j);
    ASSERT_TRUE(r && !*r) << j.id;
  }
  std::string unpublished(Timestamp before, std::uint64_t limit = 100) {
    auto ids = jobs().list_unpublished_jobs(before, limit);
    EXPECT_TRUE(ids);
    std::string out;
    for (const std::string& id : *ids) out += id + " ";
    return out;
  }
};

TYPED_TEST_SUITE_P(JobCases);

TYPED_TEST_P(JobCases, AKeyHoldsOneJobPerTypeAndOrganisation) {
  JobStore& jobs = this->jobs();
  this->put(this->job("j1", "ask-expire:a1"));
  // Same type, organisation and key: nothing stored, the holder answered.
  auto again = jobs.enqueue_job(this->kRetention, this->job("j2", "ask-expire:a1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "j1");
  EXPECT_FALSE(*jobs.get_job("j2"));
  EXPECT_EQ(this->unpublished(this->t_.plus_seconds(1)), "j1 ");

  // Another organisation, or another type, is another key.
  this->put(this->job("j3", "ask-expire:a1", "o2"));
  JobRecord other_type = this->job("j4", "ask-expire:a1");
  other_type.job_type = "asks.expire";
  this->put(other_type);

  // No organisation and the empty organisation are one key.
  this->put(this->job("j5", "k", std::nullopt));
  auto empty_org = jobs.enqueue_job(this->kRetention, this->job("j6", "k", ""));
  EXPECT_EQ(*empty_org, "j5");
  EXPECT_EQ(*jobs.find_job_by_key("file.purge", std::nullopt, "k"), "j5");
  EXPECT_EQ(*jobs.find_job_by_key("file.purge", "", "k"), "j5");
  EXPECT_EQ(*jobs.find_job_by_key("file.purge", "o2", "ask-expire:a1"), "j3");
  EXPECT_EQ(*jobs.find_job_by_key("file.purge", "o3", "ask-expire:a1"), std::nullopt);

  // Without a key a job is always stored, and the same id replaces the first.
  this->put(this->job("j7"));
  JobRecord replaced = this->job("j7");
  replaced.priority = JobPriority::High;
  this->put(replaced);
  EXPECT_EQ(this->stored("j7").priority, JobPriority::High);
}

TYPED_TEST_P(JobCases, UnpublishedMarksListOlderJobsAndGoneOnes) {
  const Timestamp t = this->t_;
  JobRecord older = this->job("j1");
  older.created_at = t.plus_seconds(-1);
  this->put(older);
  this->put(this->job("j2"));  // created exactly at the cutoff: still under way
  this->put(this->job("j0"));
  EXPECT_EQ(this->unpublished(t), "j1 ");
  EXPECT_EQ(this->unpublished(t.plus_nanos(1)), "j0 j1 j2 ");
  EXPECT_EQ(this->unpublished(t.plus_nanos(1), 2), "j0 j1 ");
  EXPECT_EQ(this->unpublished(t.plus_nanos(1), 0), "");

  ASSERT_TRUE(this->jobs().mark_job_published("j0"));
  ASSERT_TRUE(this->jobs().mark_job_published("j0"));  // again, and an unknown id: no error
  ASSERT_TRUE(this->jobs().mark_job_published("nope"));
  EXPECT_EQ(this->unpublished(t.plus_nanos(1)), "j1 j2 ");

  // A job purged while still marked is listed: nobody announced it.
  JobRecord done = this->stored("j1");
  done.status = JobStatus::Succeeded;
  ASSERT_TRUE(this->jobs().save_job(this->kRetention, done));
  ASSERT_EQ(*this->jobs().purge_terminal_jobs(job_creation_day(done.created_at)), 1u);
  EXPECT_EQ(this->unpublished(t.plus_seconds(-100)), "j1 ");
}

TYPED_TEST_P(JobCases, SaveKeepsTheStoredCancelRequest) {
  JobStore& jobs = this->jobs();
  this->put(this->job("j1"));
  ASSERT_TRUE(jobs.request_job_cancel(this->kRetention, "j1"));
  ASSERT_TRUE(jobs.request_job_cancel(this->kRetention, "unknown"));  // no error

  JobRecord stale = this->job("j1");  // a worker's older copy
  stale.status = JobStatus::Running;
  stale.progress = boost::json::value(3);
  ASSERT_TRUE(jobs.save_job(this->kRetention, stale));
  const JobRecord after = this->stored("j1");
  EXPECT_TRUE(after.cancel_requested);
  EXPECT_EQ(after.status, JobStatus::Running);
  EXPECT_EQ(after.progress, boost::json::value(3));

  // A save never sets the flag: a new id is stored without it.
  JobRecord fresh = this->job("j2");
  fresh.cancel_requested = true;
  ASSERT_TRUE(jobs.save_job(this->kRetention, fresh));
  EXPECT_FALSE(this->stored("j2").cancel_requested);
}

TYPED_TEST_P(JobCases, ASaveOfAnAttemptTakenOverIsDropped) {
  JobStore& jobs = this->jobs();
  this->put(this->job("j1"));
  auto claim = [&](std::int32_t expected, const char* token) {
    JobRecord c = this->stored("j1");
    c.status = JobStatus::Running;
    c.attempts = expected + 1;
    c.attempt_token = token;
    auto r = jobs.claim_job(this->kRetention, c, expected);
    EXPECT_TRUE(r && *r) << token;
    return this->stored("j1");
  };
  JobRecord first = claim(0, "a1");
  first.progress = boost::json::value(1);
  ASSERT_TRUE(jobs.save_job(this->kRetention, first));  // the holder's own save
  EXPECT_EQ(this->stored("j1").progress, boost::json::value(1));

  // A second delivery takes the job over as stale; the first attempt's outcome comes late.
  const JobRecord second = claim(1, "a2");
  JobRecord late = first;
  late.status = JobStatus::Succeeded;
  late.finished_at = this->t_;
  ASSERT_TRUE(jobs.save_job(this->kRetention, late));  // no error: nothing to retry
  EXPECT_EQ(this->stored("j1"), second);

  // The holder's save applies, and so does one that speaks for no attempt (a recovery).
  JobRecord done = second;
  done.status = JobStatus::Succeeded;
  ASSERT_TRUE(jobs.save_job(this->kRetention, done));
  EXPECT_EQ(this->stored("j1").status, JobStatus::Succeeded);
  JobRecord reset = done;
  reset.status = JobStatus::Queued;
  reset.attempt_token.reset();
  ASSERT_TRUE(jobs.save_job(this->kRetention, reset));
  EXPECT_EQ(this->stored("j1"), reset);
}

TYPED_TEST_P(JobCases, ClaimAppliesOnlyOnTheExpectedAttempts) {
  JobStore& jobs = this->jobs();
  JobRecord j = this->job("j1");
  j.attempts = 1;
  j.error = JobFailure{"failed", "earlier"};
  j.progress = boost::json::value("half");
  j.result = boost::json::value("old");
  j.run_token = "r:1:1:old";
  j.finished_at = this->t_;
  this->put(j);

  JobRecord claim = j;
  claim.status = JobStatus::Running;
  claim.attempts = 2;
  claim.max_attempts = 7;
  claim.timeout_ms = 5000;
  claim.not_before.reset();
  claim.started_at = this->t_.plus_seconds(5);
  claim.heartbeat_at = this->t_.plus_seconds(5);
  claim.attempt_token = "r:2:2:new";
  claim.error.reset();
  claim.progress.reset();
  claim.result.reset();
  claim.run_token.reset();
  claim.finished_at.reset();

  auto stale = jobs.claim_job(this->kRetention, claim, 0);
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(this->stored("j1"), j);  // nothing changed

  auto applied = jobs.claim_job(this->kRetention, claim, 1);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(*applied);
  JobRecord expected = j;  // the eight fields of the claim, the rest as stored
  expected.status = claim.status;
  expected.attempts = claim.attempts;
  expected.max_attempts = claim.max_attempts;
  expected.timeout_ms = claim.timeout_ms;
  expected.not_before = claim.not_before;
  expected.started_at = claim.started_at;
  expected.heartbeat_at = claim.heartbeat_at;
  expected.attempt_token = claim.attempt_token;
  EXPECT_EQ(this->stored("j1"), expected);

  // The same claim again: the attempts moved on.
  EXPECT_FALSE(*jobs.claim_job(this->kRetention, claim, 1));
  EXPECT_FALSE(*jobs.claim_job(this->kRetention, this->job("missing"), 0));
}

TYPED_TEST_P(JobCases, ReclaimAndRunStartCompareTheTokens) {
  JobStore& jobs = this->jobs();
  struct Case {
    const char* name;
    std::optional<std::string> stored_attempt, stored_run;
    std::string expected_attempt;
    std::optional<std::string> expected_run;
    bool applies;
  };
  const std::vector<Case> cases = {
      {"both tokens match", "a", "b", "a", "b", true},
      {"no run token on either side", "a", std::nullopt, "a", std::nullopt, true},
      {"stored run token, none expected", "a", "b", "a", std::nullopt, false},
      {"expected run token, none stored", "a", std::nullopt, "a", "b", false},
      {"another attempt token", "a", std::nullopt, "x", std::nullopt, false},
      {"no stored attempt token", std::nullopt, std::nullopt, "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    JobRecord j = this->job(c.name);
    j.attempt_token = c.stored_attempt;
    j.run_token = c.stored_run;
    this->put(j);
    JobRecord again = j;
    again.started_at = this->t_.plus_seconds(9);
    again.heartbeat_at = this->t_.plus_seconds(9);
    again.attempt_token = "renewed";
    again.progress = boost::json::value(1);  // not copied
    std::optional<std::string_view> run;
    if (c.expected_run) run = *c.expected_run;
    auto r = jobs.reclaim_job(this->kRetention, again, c.expected_attempt, run);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.applies) << c.name;
    const JobRecord after = this->stored(c.name);
    EXPECT_EQ(after.attempt_token, c.applies ? std::optional<std::string>("renewed") : c.stored_attempt) << c.name;
    EXPECT_EQ(after.started_at, c.applies ? again.started_at : j.started_at) << c.name;
    EXPECT_FALSE(after.progress) << c.name;
  }

  // The run binds to the stored attempt token when the given one is the same.
  JobRecord bound = this->job("bound");
  bound.attempt_token = "t1";
  this->put(bound);
  JobRecord other = bound;
  other.attempt_token = "t2";
  EXPECT_FALSE(*jobs.start_job_run(this->kRetention, other));
  EXPECT_EQ(*jobs.get_job_run_token("bound"), std::nullopt);
  EXPECT_TRUE(*jobs.start_job_run(this->kRetention, bound));
  EXPECT_EQ(*jobs.get_job_run_token("bound"), "t1");
  EXPECT_EQ(*jobs.get_job_attempt_token("bound"), "t1");
  // Neither side has a token: it applies and leaves no run token.
  this->put(this->job("tokenless"));
  EXPECT_TRUE(*jobs.start_job_run(this->kRetention, this->job("tokenless")));
  EXPECT_EQ(*jobs.get_job_run_token("tokenless"), std::nullopt);
  EXPECT_FALSE(*jobs.start_job_run(this->kRetention, this->job("missing")));
  EXPECT_EQ(*jobs.get_job_attempt_token("missing"), std::nullopt);
}

TYPED_TEST_P(JobCases, ListsArePerResourceAndPersonNewestFirst) {
  for (const char* id : {"a", "c", "b"}) {
    JobRecord j = this->job(id);
    j.resource_id = "conv-1";
    j.created_by = "u1";
    this->put(j);
  }
  JobRecord unowned = this->job("d");  // no resource, no creator
  this->put(unowned);
  JobRecord elsewhere = this->job("e", std::nullopt, "o2");
  elsewhere.created_by = "u1";
  this->put(elsewhere);

  auto ids = [](const StoreResult<std::vector<JobRecord>>& list) {
    std::string out;
    for (const JobRecord& j : *list) out += j.id;
    return out;
  };
  EXPECT_EQ(ids(this->jobs().list_resource_jobs("conv-1", 2)), "cb");
  EXPECT_EQ(ids(this->jobs().list_resource_jobs("conv-1", 10)), "cba");
  EXPECT_EQ(ids(this->jobs().list_resource_jobs("conv-1", 0)), "");
  EXPECT_EQ(ids(this->jobs().list_user_jobs("o1", "u1", 10)), "cba");
  EXPECT_EQ(ids(this->jobs().list_user_jobs("o2", "u1", 10)), "e");
  EXPECT_EQ(ids(this->jobs().list_user_jobs("o1", "u2", 10)), "");
}

TYPED_TEST_P(JobCases, PurgeRemovesADaysFinishedJobsAndTheirKeys) {
  const Timestamp day_start{1'699'920'000, 0};  // 2023-11-14T00:00:00Z
  auto at = [&](const char* id, std::optional<std::string> key, JobStatus status, Timestamp created) {
    JobRecord j = this->job(id, std::move(key));
    j.status = status;
    j.created_at = created;
    this->put(j);
  };
  at("done", "k-done", JobStatus::Succeeded, day_start.plus_seconds(3600));
  at("live", "k-live", JobStatus::Running, day_start);
  at("dead", std::nullopt, JobStatus::Dead, day_start.plus_seconds(86'399));
  at("tomorrow", "k-tomorrow", JobStatus::Failed, day_start.plus_seconds(86'400));

  const JobDay day = job_creation_day(day_start);
  EXPECT_EQ(this->jobs().list_day_job_ids(day, std::nullopt, 10)->ids,
            (std::vector<std::string>{"dead", "done", "live"}));
  auto purged = this->jobs().purge_terminal_jobs(day);
  ASSERT_TRUE(purged);
  EXPECT_EQ(*purged, 2u);
  EXPECT_FALSE(*this->jobs().get_job("done"));
  EXPECT_EQ(*this->jobs().find_job_by_key("file.purge", "o1", "k-done"), std::nullopt);
  EXPECT_EQ(*this->jobs().find_job_by_key("file.purge", "o1", "k-live"), "live");
  EXPECT_EQ(*this->jobs().find_job_by_key("file.purge", "o1", "k-tomorrow"), "tomorrow");
  // The key is free again: the same key makes a new job.
  this->put(this->job("done-again", "k-done"));
  EXPECT_EQ(*this->jobs().purge_terminal_jobs(day), 0u);
}

TYPED_TEST_P(JobCases, DayPagesEndWithTheLastIdOfAFullPage) {
  for (const char* id : {"b", "a", "c"}) this->put(this->job(id));
  const JobDay day = job_creation_day(this->t_);
  struct Case {
    std::optional<std::string_view> after;
    std::uint64_t limit;
    std::vector<std::string> ids;
    std::optional<std::string> cursor;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 2, {"a", "b"}, "b"},
      {"b", 2, {"c"}, std::nullopt},
      {std::nullopt, 3, {"a", "b", "c"}, "c"},  // exactly full: a cursor though nothing follows
      {"c", 3, {}, std::nullopt},
      {std::nullopt, 0, {}, std::nullopt},
      {std::nullopt, std::numeric_limits<std::uint64_t>::max(), {"a", "b", "c"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto page = this->jobs().list_day_job_ids(day, c.after, c.limit);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->ids, c.ids) << c.after.value_or("-") << " " << c.limit;
    EXPECT_EQ(page->next_cursor, c.cursor) << c.after.value_or("-") << " " << c.limit;
  }
  const JobDay other = job_creation_day(this->t_.plus_seconds(86'400));
  EXPECT_TRUE(this->jobs().list_day_job_ids(other, std::nullopt, 10)->ids.empty());
}

REGISTER_TYPED_TEST_SUITE_P(JobCases, AKeyHoldsOneJobPerTypeAndOrganisation,
                            UnpublishedMarksListOlderJobsAndGoneOnes, SaveKeepsTheStoredCancelRequest,
                            ASaveOfAnAttemptTakenOverIsDropped,
                            ClaimAppliesOnlyOnTheExpectedAttempts, ReclaimAndRunStartCompareTheTokens,
                            ListsArePerResourceAndPersonNewestFirst, PurgeRemovesADaysFinishedJobsAndTheirKeys,
                            DayPagesEndWithTheLastIdOfAFullPage);

}  // namespace rux::store::testing
