#include "records/flow_schedules.hpp"

#include <boost/json.hpp>

namespace rux {

namespace {

struct Writer {
  boost::json::object out;

  void operator()(const HourlySchedule& s) {
    out["frequency"] = "hourly";
    out["minute"] = s.minute;
  }
  void operator()(const DailySchedule& s) {
    out["frequency"] = "daily";
    out["time"] = s.time;
  }
  void operator()(const WeekdaysSchedule& s) {
    out["frequency"] = "weekdays";
    out["time"] = s.time;
  }
  void operator()(const WeeklySchedule& s) {
    out["frequency"] = "weekly";
    out["time"] = s.time;
    add_weekdays(out, s.weekdays);
  }
  void operator()(const MonthlySchedule& s) {
    out["frequency"] = "monthly";
    out["day"] = s.day;
    out["time"] = s.time;
  }
};

}  // namespace

boost::json::value simple_schedule_value(const SimpleSchedule& schedule) {
  Writer w;
  std::visit(w, schedule);
  return std::move(w.out);
}

void add_weekdays(boost::json::object& out, std::span<const std::uint8_t> weekdays) {
  boost::json::array days;
  days.reserve(weekdays.size());
  for (const std::uint8_t d : weekdays) days.emplace_back(d);
  out["weekdays"] = std::move(days);
}

}  // namespace rux
