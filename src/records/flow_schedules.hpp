// The JSON value of a flow's simple schedule (a frequency instead of a cron text), as
// flow activation and the flows API show a flow's triggers. Each form is one object
// whose `frequency` names it; as a value built in memory its keys come out in
// ascending byte order. The values are written as the schedule holds them: ranges and
// the time format are the flow document's rules, not the writer's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace boost::json {
class object;
class value;
}  // namespace boost::json

namespace rux {

struct HourlySchedule {
  std::uint8_t minute = 0;  // of the hour
  friend bool operator==(const HourlySchedule&, const HourlySchedule&) = default;
};
struct DailySchedule {
  std::string time;  // the time of day as stored
  friend bool operator==(const DailySchedule&, const DailySchedule&) = default;
};
struct WeekdaysSchedule {
  std::string time;
  friend bool operator==(const WeekdaysSchedule&, const WeekdaysSchedule&) = default;
};
struct WeeklySchedule {
  std::string time;
  std::vector<std::uint8_t> weekdays;  // as stored, in stored order
  friend bool operator==(const WeeklySchedule&, const WeeklySchedule&) = default;
};
struct MonthlySchedule {
  std::uint8_t day = 1;  // of the month
  std::string time;
  friend bool operator==(const MonthlySchedule&, const MonthlySchedule&) = default;
};

using SimpleSchedule = std::variant<HourlySchedule, DailySchedule, WeekdaysSchedule, WeeklySchedule, MonthlySchedule>;

// {"frequency":"hourly","minute":0}, {"day":1,"frequency":"monthly","time":"09:00"}, ...
[[nodiscard]] boost::json::value simple_schedule_value(const SimpleSchedule& schedule);
// Adds "weekdays": one number per stored day, in order.
void add_weekdays(boost::json::object& out, std::span<const std::uint8_t> weekdays);

}  // namespace rux
