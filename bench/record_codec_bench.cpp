// Reading and writing 100,000 stored user records, as a list read of the user store
// does. Records per second is the `items_per_second` counter.
#include <benchmark/benchmark.h>

#include "records/user_record.hpp"

namespace {

constexpr int kRecords = 100'000;

std::vector<rux::UserRecord> make_users() {
  std::vector<rux::UserRecord> users;
  users.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    rux::NewUser u{"0190a1b2-7c3d-7e4f-8a5b-" + std::string(12 - n.size(), '0') + n,
                   "0190a1b2-0000-7000-8000-00000000abcd", "Person." + n + "@Example.com", "Person Number " + n,
                   i % 3 == 0 ? rux::UserRole::Admin : rux::UserRole::Member,
                   rux::UserIdentity{"https://login.example.com/tenant/v2.0", "subject-" + n}};
    rux::UserRecord user = rux::new_user_record(std::move(u), rux::Timestamp{1'714'555'800 + i, 250'000'000});
    user.last_login_at = rux::Timestamp{1'714'600'000 + i, 0};
    user.locale = "en";
    user.terms = rux::TermsAcceptance{"2024-01", rux::Timestamp{1'704'067'200, 0}};
    users.push_back(std::move(user));
  }
  return users;
}

const std::vector<rux::UserRecord>& users() {
  static const auto u = make_users();
  return u;
}

const std::vector<std::string>& bodies() {
  static const auto b = [] {
    std::vector<std::string> out;
    out.reserve(kRecords);
    for (const auto& u : users()) out.push_back(rux::write_record(u));
    return out;
  }();
  return b;
}

void BM_ReadUserRecords(benchmark::State& state) {
  const auto& texts = bodies();
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto r = rux::read_record<rux::UserRecord>(t);
      if (!r) state.SkipWithError(r.error().message.c_str());
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadUserRecords)->Unit(benchmark::kMillisecond);

void BM_WriteUserRecords(benchmark::State& state) {
  const auto& list = users();
  std::string out;
  for (auto _ : state) {
    for (const auto& u : list) {
      out.clear();
      rux::append_record(out, u);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_WriteUserRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
