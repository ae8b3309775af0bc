// The in-memory billing tables (memory/billing_store.cpp), fields of the one
// MemoryState. Keys compare byte by byte, composite keys field by field, instants to
// the nanosecond.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "base/time.hpp"
#include "core/billing/billing_records.hpp"
#include "core/billing/usage_records.hpp"
#include "core/store/memory/keyed_table.hpp"

namespace rux::store::memory {

struct BillingTables {
  KeyedTable<1, billing::BillingAccount> accounts;  // organisation id
  // Stripe customer id -> the organisation whose account named it last. Only grows: an
  // entry stays when the account later names another customer.
  KeyedTable<1, std::string> stripe_customers;
  KeyedTable<1, billing::SpendingLimitRecord> spending_limits;  // organisation id
  KeyedTable<2, billing::CreditGrantRecord> credit_grants;      // organisation id, grant id
  std::map<std::pair<std::string, Timestamp>, billing::UsageTotal> usage_periods;  // organisation, start
  // (organisation, period start, principal type, principal id)
  std::map<std::tuple<std::string, Timestamp, std::string, std::string>, billing::ActorUsage> principal_usage;
  // (organisation, UTC day "YYYY-MM-DD", usage id)
  std::map<std::tuple<std::string, std::string, std::string>, billing::UsageRecord> usage_records;
  // (organisation, dimension, key, day)
  std::map<std::tuple<std::string, std::string, std::string, std::string>, billing::UsageBreakdownEntry>
      usage_breakdown;
};

}  // namespace rux::store::memory
