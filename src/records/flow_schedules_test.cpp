#include "records/flow_schedules.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace rux {
namespace {

TEST(SimpleSchedule, EachFormWithItsKeysInByteOrder) {
  const std::pair<SimpleSchedule, std::string_view> cases[] = {
      {HourlySchedule{0}, R"({"frequency":"hourly","minute":0})"},
      {HourlySchedule{255}, R"({"frequency":"hourly","minute":255})"},
      {DailySchedule{"09:30"}, R"({"frequency":"daily","time":"09:30"})"},
      {WeekdaysSchedule{"7:05"}, R"({"frequency":"weekdays","time":"7:05"})"},
      {WeeklySchedule{"18:00", {}}, R"({"frequency":"weekly","time":"18:00","weekdays":[]})"},
      // The days as stored, in stored order, unchecked.
      {WeeklySchedule{"18:00", {5, 1, 9}}, R"({"frequency":"weekly","time":"18:00","weekdays":[5,1,9]})"},
      {MonthlySchedule{31, "00:00"}, R"({"day":31,"frequency":"monthly","time":"00:00"})"},
  };
  for (const auto& [schedule, text] : cases)
    EXPECT_EQ(to_json_text(simple_schedule_value(schedule), KeyOrder::Sorted), text);
}

TEST(SimpleSchedule, WeekdaysMemberAlone) {
  boost::json::object out;
  out["time"] = "08:00";
  const std::uint8_t days[] = {0, 6};
  add_weekdays(out, days);
  EXPECT_EQ(to_json_text(out, KeyOrder::Sorted), R"({"time":"08:00","weekdays":[0,6]})");
}

}  // namespace
}  // namespace rux
