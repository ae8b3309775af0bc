// The AI usage reports:
//   GET /v1/organisations/{organisation_id}/usage/summary     getUsageSummary     owners and admins
//   GET /v1/organisations/{organisation_id}/usage/timeseries  getUsageTimeseries  owners and admins
//   GET /v1/organisations/{organisation_id}/usage/breakdown   getUsageBreakdown   owners and admins
//   GET /v1/me/usage                                          getMyUsage          any member
// The figures are computed in core/billing/usage_reports.hpp; a query value outside its
// enumeration or given twice is 400 `invalid_query` before any check of the caller.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/organisation_path.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/billing/usage_reports.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct UsagePeriodQuery {
  std::optional<billing::UsagePeriodSelector> period;
};
constexpr auto describe(codec::Tag<UsagePeriodQuery>) {
  return codec::record("UsagePeriodQuery", codec::field("period", &UsagePeriodQuery::period));
}

struct UsageSeriesQuery {
  std::optional<billing::UsageDimension> group_by;
  std::optional<billing::UsagePeriodSelector> period;
};
constexpr auto describe(codec::Tag<UsageSeriesQuery>) {
  return codec::record("UsageSeriesQuery", codec::field("group_by", &UsageSeriesQuery::group_by),
                       codec::field("period", &UsageSeriesQuery::period));
}

struct UsageBreakdownQuery {
  billing::UsageDimension by = billing::UsageDimension::Model;
  std::optional<billing::UsagePeriodSelector> period;
};
constexpr auto describe(codec::Tag<UsageBreakdownQuery>) {
  return codec::record("UsageBreakdownQuery", codec::field("by", &UsageBreakdownQuery::by),
                       codec::field("period", &UsageBreakdownQuery::period));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::UsagePeriodQuery)
RUX_RECORD_CODEC(rux::http::UsageSeriesQuery)
RUX_RECORD_CODEC(rux::http::UsageBreakdownQuery)
RUX_RECORD_CODEC(rux::billing::UsageSummary)
RUX_RECORD_CODEC(rux::billing::UsageSeries)
RUX_RECORD_CODEC(rux::billing::UsageBreakdown)
RUX_RECORD_CODEC(rux::billing::MyUsage)

namespace rux::http {
namespace {

using billing::UsagePeriodSelector;

Result<billing::UsageSummary> get_usage_summary(const AppState& state, const Principal& caller,
                                                Path<OrganisationPath> path, Query<UsagePeriodQuery> query) {
  if (auto admin = require_organisation_admin(caller, path->organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));
  return billing::usage_summary(state, path->organisation_id, query->period.value_or(UsagePeriodSelector::Current));
}

Result<billing::UsageSeries> get_usage_timeseries(const AppState& state, const Principal& caller,
                                                  Path<OrganisationPath> path, Query<UsageSeriesQuery> query) {
  if (auto admin = require_organisation_admin(caller, path->organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));
  return billing::usage_timeseries(state, path->organisation_id,
                                   query->period.value_or(UsagePeriodSelector::Current),
                                   query->group_by.value_or(billing::UsageDimension::Model));
}

Result<billing::UsageBreakdown> get_usage_breakdown(const AppState& state, const Principal& caller,
                                                    Path<OrganisationPath> path, Query<UsageBreakdownQuery> query) {
  if (auto admin = require_organisation_admin(caller, path->organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));
  return billing::usage_breakdown(state, path->organisation_id, query->period.value_or(UsagePeriodSelector::Current),
                                  query->by);
}

Result<billing::MyUsage> get_my_usage(const AppState& state, const Principal& caller) {
  return billing::my_usage(state, caller.organisation_id(), caller.user_id());
}

Operation usage_op(std::string_view path, std::string_view operation_id, std::vector<std::uint16_t> statuses) {
  return {.method = "GET", .path = path, .operation_id = operation_id, .tag = "usage", .key_scope = "any_key",
          .statuses = std::move(statuses), .narrow_errors = true};
}

}  // namespace

void register_usage_routes(RouteTable& routes) {
  const std::vector<std::uint16_t> admin_statuses{200, 400, 401, 403, 404, 422, 500, 503};
  add_route(routes, usage_op("/v1/organisations/{organisation_id}/usage/summary", "getUsageSummary", admin_statuses),
            get_usage_summary);
  add_route(routes,
            usage_op("/v1/organisations/{organisation_id}/usage/timeseries", "getUsageTimeseries", admin_statuses),
            get_usage_timeseries);
  add_route(routes,
            usage_op("/v1/organisations/{organisation_id}/usage/breakdown", "getUsageBreakdown", admin_statuses),
            get_usage_breakdown);
  add_route(routes, usage_op("/v1/me/usage", "getMyUsage", {200, 401, 403, 500, 503}), get_my_usage);
}

}  // namespace rux::http
