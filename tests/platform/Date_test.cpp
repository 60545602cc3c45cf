/*
 * Checks that Unix seconds convert to GMT date fields, that Date builds local times and SQL text
 * from fields, and that ParseDate accepts only two exact text forms. The GMT conversion is checked
 * against fixed cases and against gmtime_r. Local cases set the zone through
 * testsupport::LocalZone with POSIX TZ strings.
 */
#include "platform/Date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <tuple>

#include "support/TimeZone.h"

namespace platform {
namespace {

TEST(DateTest, UnixSecondsToGMTFields) {
  struct Case {
    int64_t seconds;
    int year, month, day, dayOfYear, hour, minute, second;
  };
  // Cases cover the first day, a leap day (2000-02-29 is day 31 + 29 = 60), the end of a leap year
  // (day 366), 2100 as a century that is not a leap year, 4294967295 as the largest unsigned
  // 32-bit value, and -1 as the second before the epoch.
  const std::vector<Case> cases = {
      {0, 1970, 1, 1, 1, 0, 0, 0},
      {1, 1970, 1, 1, 1, 0, 0, 1},
      {86399, 1970, 1, 1, 1, 23, 59, 59},
      {86400, 1970, 1, 2, 2, 0, 0, 0},
      {951782400, 2000, 2, 29, 60, 0, 0, 0},
      {951868800, 2000, 3, 1, 61, 0, 0, 0},
      {1483228799, 2016, 12, 31, 366, 23, 59, 59},
      {1483228800, 2017, 1, 1, 1, 0, 0, 0},
      {1500000000, 2017, 7, 14, 195, 2, 40, 0},
      {4102444800, 2100, 1, 1, 1, 0, 0, 0},
      {4107456000, 2100, 2, 28, 59, 0, 0, 0},  // 2100 is no leap year
      {4107542400, 2100, 3, 1, 60, 0, 0, 0},
      {4294967295, 2106, 2, 7, 38, 6, 28, 15},
      {-1, 1969, 12, 31, 365, 23, 59, 59},
  };
  for (const auto& c : cases) {
    const DateFields f = UnixSecondsToGMT(c.seconds);
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(f.Year, c.year);
    EXPECT_EQ(f.Month, c.month);
    EXPECT_EQ(f.Day, c.day);
    EXPECT_EQ(f.DayOfYear, c.dayOfYear);
    EXPECT_EQ(f.Hour, c.hour);
    EXPECT_EQ(f.Minute, c.minute);
    EXPECT_EQ(f.Second, c.second);
  }
}

TEST(DateTest, UnixSecondsToGMTAgreesWithTheCLibraryDayByDay) {
  // Every day from 1970 to 2106 once, at a time of day that moves through the day.
  for (int64_t s = 0; s <= 4294967295LL; s += 86400 + 3607) {
    const time_t t = static_cast<time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const DateFields f = UnixSecondsToGMT(s);
    ASSERT_EQ(f.Year, tm.tm_year + 1900) << s;
    ASSERT_EQ(f.Month, tm.tm_mon + 1) << s;
    ASSERT_EQ(f.Day, tm.tm_mday) << s;
    ASSERT_EQ(f.DayOfYear, tm.tm_yday + 1) << s;
    // The time of day is compared as seconds since midnight, so a mismatch shows as one number.
    ASSERT_EQ(f.Hour * 3600 + f.Minute * 60 + f.Second, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) << s;
  }
}

TEST(DateTest, SQLDateTimeIsZeroPadded) {
  DateFields f;
  f.Year = 2024;
  f.Month = 3;
  f.Day = 9;
  f.Hour = 7;
  f.Minute = 5;
  f.Second = 1;
  // Single-digit month, day, hour, minute and second must each come out padded to two digits.
  EXPECT_EQ(Date(f).SQLDateTime(), "2024-03-09 07:05:01");
}

// The log's time stamps and a file's stamp in a WARNING are read by people at the site, in their own zone:
// local time, which these tests set apart from UTC.
TEST(DateTest, LocalIsTheMachinesZone) {
  struct Case {
    const char* zone;
    int64_t seconds;
    const char* local;
    int dayOfYear;
  };
  // A POSIX TZ rule: standard time one hour east of UTC, summer time from the last Sunday of March
  // to the last Sunday of October at 03:00.
  constexpr const char* kSummerTime = "XST-1XDT,M3.5.0,M10.5.0/3";
  // In POSIX TZ strings the sign is reversed, so "XST-5:30" is UTC+5:30 and "YST10" is UTC-10. For
  // example, 1483227000 is 2016-12-31 23:30 UTC, and adding 5:30 gives 2017-01-01 05:00.
  const std::vector<Case> cases = {
      {"XST-5:30", 0, "1970-01-01 05:30:00", 1},
      {"XST-5:30", 1483227000, "2017-01-01 05:00:00", 1},  // still 2016 in UTC
      {"YST10", 1483232400, "2016-12-31 15:00:00", 366},   // already 2017 in UTC
      {kSummerTime, 1483228800, "2017-01-01 01:00:00", 1},
      {kSummerTime, 1500000000, "2017-07-14 04:40:00", 195},  // the offset of the moment, not of the zone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.seconds));
    // Built inside the loop so that each case reads under its own zone.
    const testsupport::LocalZone zone(c.zone);
    const Date local = Date::Local(c.seconds);
    EXPECT_EQ(local.SQLDateTime(), c.local);
    EXPECT_EQ(local.Fields().DayOfYear, c.dayOfYear);
  }
}

TEST(DateTest, NowIsLocalTime) {
  const testsupport::LocalZone zone("XST-5:30");
  const auto local = [](time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::make_tuple(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_yday + 1, tm.tm_hour,
                           tm.tm_min, tm.tm_sec);
  };
  const time_t before = time(nullptr);
  const DateFields f = Date::Now().Fields();
  const time_t after = time(nullptr);
  const auto now = std::make_tuple(f.Year, f.Month, f.Day, f.DayOfYear, f.Hour, f.Minute, f.Second);
  // The clock may tick between the reads, so the fields may match the second before the call or
  // the one after it.
  EXPECT_TRUE(now == local(before) || now == local(after));
}

TEST(DateTest, ParseDateAcceptsTheTwoForms) {
  const auto day = ParseDate("2000-02-29");
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->SQLDateTime(), "2000-02-29 00:00:00");
  EXPECT_EQ(day->Fields().DayOfYear, 60);
  const auto moment = ParseDate("2017-07-14 02:40:59");
  ASSERT_TRUE(moment.has_value());
  EXPECT_EQ(moment->SQLDateTime(), "2017-07-14 02:40:59");
  EXPECT_EQ(moment->Fields().DayOfYear, 195);
}

TEST(DateTest, ParseDateRefusesAnythingElse) {
  // Refused texts include those with extra or missing parts, surrounding blanks, unpadded fields,
  // other separators, out-of-range fields, and February 29 in years that are not leap years, 1900
  // among them.
  for (const char* text : {"",
                           "2017",
                           "2017-07",
                           "17-07-14",
                           "2017-7-14",
                           "2017-07-14 ",
                           " 2017-07-14",
                           "2017-07-14T02:40:00",
                           "2017-07-14 02:40",
                           "2017-07-14 2:40:00",
                           "2017/07/14",
                           "2017-13-01",
                           "2017-00-10",
                           "2017-04-31",
                           "1900-02-29",
                           "2017-02-29",
                           "2017-07-00",
                           "2017-07-14 24:00:00",
                           "2017-07-14 23:60:00",
                           "2017-07-14 23:59:60",
                           "abcd-ef-gh",
                           "2017-07-14x",
                           "+017-07-14",
                           "2017-07-14 02:40:00Z"}) {
    EXPECT_FALSE(ParseDate(text).has_value()) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace platform
