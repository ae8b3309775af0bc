// BillingStore: every organisation's billing records: the billing account with its
// compare-and-set, the spending limit, the credit grants and the usage totals per period
// and per principal. The in-memory store is its only implementation (memory/
// billing_store.cpp), so billing records last as long as the process; on the desktop
// nothing writes accounts or totals and every organisation reads as the default account
// with nothing used.
//
// The store is a plain keeper: it checks no rights, computes no prices and raises no
// conflicts. Its only decision is the compare-and-set on accounts. Every rule about
// plans, limits and who may act lives in core/billing/.
//
// Operations are declared in the interface's fixed order; the gaps in the numbering are
// operations this system does not call yet (Stripe ids, invoices, Stripe events, grant
// revocation and the roll-ups), declared when their callers land. The unnumbered reads
// and writes of usage records and breakdowns are the billing jobs service's side, which
// the tests use to seed and inspect.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/billing/billing_records.hpp"
#include "core/billing/usage_records.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store {

class BillingStore {
 public:
  virtual ~BillingStore() = default;

  // 0. The organisation's account, or none (the account loader then uses the default).
  [[nodiscard]] virtual StoreResult<std::optional<billing::BillingAccount>> get_billing_account(
      std::string_view organisation_id) = 0;
  // 1. Compare-and-set: writes only when the stored account's revision (0 when none is
  // stored) equals `expected_revision`; then indexes its Stripe customer id, stores it
  // and commits the events. False, with nothing written or committed, otherwise. The
  // store never advances the revision: the caller sets the one the new version carries.
  [[nodiscard]] virtual StoreResult<bool> put_billing_account(const billing::BillingAccount& account,
                                                              std::uint64_t expected_revision,
                                                              std::span<const OutboxEvent> events) = 0;
  // 2. The organisation whose account named this Stripe customer last, or none.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> find_organisation_by_stripe_customer(
      std::string_view stripe_customer_id) = 0;

  // 6. The organisation's spending limit, or none when it never set one.
  [[nodiscard]] virtual StoreResult<std::optional<billing::SpendingLimitRecord>> get_spending_limit(
      std::string_view organisation_id) = 0;
  // 7. Inserts or replaces the organisation's limit and commits the events with it.
  [[nodiscard]] virtual StoreResult<void> put_spending_limit(const billing::SpendingLimitRecord& record,
                                                             std::span<const OutboxEvent> events) = 0;

  // 11. Every grant of the organisation, revoked ones included, in grant id order (byte
  // order); empty for an organisation without grants.
  [[nodiscard]] virtual StoreResult<std::vector<billing::CreditGrantRecord>> list_credit_grants(
      std::string_view organisation_id) = 0;
  // 12. Stores the grant under (organisation, id), replacing one with that id, and
  // commits the events with it. The store sets no limit on the number of grants.
  [[nodiscard]] virtual StoreResult<void> put_credit_grant(const billing::CreditGrantRecord& record,
                                                           std::span<const OutboxEvent> events) = 0;

  // 19. The totals of the organisation's period that starts at `period_start` (to the
  // nanosecond), or none when nothing is recorded: the period then reads as unused.
  [[nodiscard]] virtual StoreResult<std::optional<billing::UsageTotal>> get_usage_period(
      std::string_view organisation_id, Timestamp period_start) = 0;

  // 20. The organisation's period totals, newest `period_start` first, at most `limit`.
  [[nodiscard]] virtual StoreResult<std::vector<billing::UsageTotal>> list_usage_totals(
      std::string_view organisation_id, std::size_t limit) = 0;
  // 21. Every breakdown entry of the organisation whose day lies in the month
  // `month_key` ("YYYY-MM"), of every dimension, in (dimension, key, day) order.
  [[nodiscard]] virtual StoreResult<std::vector<billing::UsageBreakdownEntry>> list_usage_breakdown(
      std::string_view organisation_id, std::string_view month_key) = 0;
  // 22. Files each record under its organisation and the UTC day of its `occurred_at`,
  // replacing a record with the same `usage_id` there, and commits the events, in one
  // step. Changes no totals or breakdown entries.
  [[nodiscard]] virtual StoreResult<void> put_usage_records(std::span<const billing::UsageRecord> records,
                                                            std::span<const OutboxEvent> events) = 0;
  // The records filed under the organisation and the UTC day `day` ("YYYY-MM-DD"), in
  // `usage_id` order: what the billing jobs service derives the totals from.
  [[nodiscard]] virtual StoreResult<std::vector<billing::UsageRecord>> list_usage_records(
      std::string_view organisation_id, std::string_view day) = 0;

  // 23. A principal's totals in the period, or none (nothing used). `principal_type`
  // is "user" or "service_identity".
  [[nodiscard]] virtual StoreResult<std::optional<billing::ActorUsage>> get_principal_usage(
      std::string_view organisation_id, Timestamp period_start, std::string_view principal_type,
      std::string_view principal_id) = 0;

  // 26. Stores the totals under (organisation, period start), replacing the whole
  // stored record. The billing jobs service's write; tests seed periods with it.
  [[nodiscard]] virtual StoreResult<void> put_usage_period(const billing::UsageTotal& total) = 0;
  // Inserts or replaces the entry under (organisation, dimension, key, day). The
  // billing jobs service's write; tests seed breakdowns with it.
  [[nodiscard]] virtual StoreResult<void> put_usage_breakdown(std::string_view organisation_id,
                                                              const billing::UsageBreakdownEntry& entry) = 0;
};

}  // namespace rux::store
