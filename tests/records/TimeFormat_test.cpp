/*
 * Checks the records time formatters for unsigned 32-bit Unix seconds: year with day of year, ISO
 * 8601, a raw date-time form and a decimal year-day form. It also checks the append variants and
 * Hex8. Fixed cases cover day, year and leap-day edges up to 4294967295. One test pins down how
 * the day fraction rounds, and one compares calendar fields with platform::UnixSecondsToGMT at
 * both ends of every day in range.
 */
#include "records/TimeFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Date.h"
#include "platform/Text.h"

namespace {

struct TimeCase {
  uint32_t seconds;
  const char* yearday;
  const char* iso;
  const char* raw;
  const char* decimal;
};

// The decimal form is year, comma, three-digit day of year, then the day fraction to five places.
// For 1500000000, 02:40:00 is (2 + 40/60) / 24 = 0.11111.
const TimeCase kTimeCases[] = {
    {0, "1970001", "1970-01-01T00:00:00Z", "1970-01-01 00:00:00", "1970,001.00000"},
    {1, "1970001", "1970-01-01T00:00:01Z", "1970-01-01 00:00:01", "1970,001.00001"},
    {54, "1970001", "1970-01-01T00:00:54Z", "1970-01-01 00:00:54", "1970,001.00063"},  // just above .000625
    {43200, "1970001", "1970-01-01T12:00:00Z", "1970-01-01 12:00:00", "1970,001.50000"},
    {86399, "1970001", "1970-01-01T23:59:59Z", "1970-01-01 23:59:59", "1970,001.99999"},
    {86400, "1970002", "1970-01-02T00:00:00Z", "1970-01-02 00:00:00", "1970,002.00000"},
    {951782400, "2000060", "2000-02-29T00:00:00Z", "2000-02-29 00:00:00", "2000,060.00000"},
    {1483228799, "2016366", "2016-12-31T23:59:59Z", "2016-12-31 23:59:59", "2016,366.99999"},
    {1483228800, "2017001", "2017-01-01T00:00:00Z", "2017-01-01 00:00:00", "2017,001.00000"},
    {1500000000, "2017195", "2017-07-14T02:40:00Z", "2017-07-14 02:40:00", "2017,195.11111"},
    {4294967295u, "2106038", "2106-02-07T06:28:15Z", "2106-02-07 06:28:15", "2106,038.26962"},
};

TEST(TimeFormat, RendersEveryFormOfTheExamples) {
  for (const TimeCase& c : kTimeCases) {
    // Puts the failing case's seconds into the failure output.
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(records::UnixSecondsToYearYearday(c.seconds), c.yearday);
    EXPECT_EQ(records::UnixSecondsToISO8601Format(c.seconds), c.iso);
    EXPECT_EQ(records::UnixSecondsToRawFormat(c.seconds), c.raw);
    EXPECT_EQ(records::UnixSecondsToDecimalYearday(c.seconds), c.decimal);
  }
}

TEST(TimeFormat, AppendFormsAddToWhatIsThere) {
  std::string line = "x";
  records::AppendISO8601Format(line, 1500000000);
  line += ',';
  records::AppendDecimalYearday(line, 1500000000);
  // Appends two upper-case hex digits for each byte of the view: 0x0a gives 0A and 0xff gives FF.
  records::AppendHex(line, std::string_view("\x0a\xff", 2));
  EXPECT_EQ(line, "x2017-07-14T02:40:00Z,2017,195.111110AFF");
}

// The day fraction is the double ((h + m / 60) + (s / 60) / 60) / 24 rounded to five decimals. Where that
// double lies exactly halfway (1350 s is 1/64 of a day, 0.015625), the tie goes to the even last digit;
// elsewhere the double's own value decides, also where exact arithmetic would give a tie (54, 162, 270 s).
TEST(TimeFormat, DayFractionRoundsTheDoubleToNearestAndTiesToEven) {
  // Ties to even: 4050 s is exactly 0.046875 of a day and becomes .04688, while 6750 s is 0.078125
  // and becomes .07812. 2700 s is 0.03125, which needs no rounding.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, "1970,001.00000"},     {1, "1970,001.00001"},     {54, "1970,001.00063"},
      {162, "1970,001.00187"},   {270, "1970,001.00312"},   {1350, "1970,001.01562"},
      {4050, "1970,001.04688"},  {6750, "1970,001.07812"},  {2700, "1970,001.03125"},
      {43200, "1970,001.50000"}, {86399, "1970,001.99999"}, {86400 + 1350, "1970,002.01562"},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(records::UnixSecondsToDecimalYearday(seconds), expected) << "second " << seconds;
  }
}

// Year, day of the year and the calendar fields match the platform's patterns at the first and last second
// of every day the unsigned 32-bit range reaches.
TEST(TimeFormat, CalendarFieldsMatchThePlatformOverTheWholeRange) {
  auto pad = [](int v, const char* pattern) { return platform::Format(v, pattern); };
  // Counting in uint64_t keeps day * 86400 from wrapping. Day 49710 starts at 4294944000, the last
  // day start in range.
  for (uint64_t day = 0; day * 86400 <= 4294967295u; ++day) {
    for (uint64_t s : {day * 86400, day * 86400 + 86399}) {
      // Skips the end of that last day, 4295030399, which is past the range.
      if (s > 4294967295u) continue;
      const auto seconds = static_cast<uint32_t>(s);
      const platform::DateFields f = platform::UnixSecondsToGMT(seconds);
      const std::string date = pad(f.Year, "0000") + "-" + pad(f.Month, "00") + "-" + pad(f.Day, "00");
      const std::string time = pad(f.Hour, "00") + ":" + pad(f.Minute, "00") + ":" + pad(f.Second, "00");
      // ASSERT stops at the first mismatch instead of reporting each of about 99000 seconds.
      ASSERT_EQ(records::UnixSecondsToYearYearday(seconds), pad(f.Year, "0000") + pad(f.DayOfYear, "000"));
      ASSERT_EQ(records::UnixSecondsToISO8601Format(seconds), date + "T" + time + "Z");
      ASSERT_EQ(records::UnixSecondsToRawFormat(seconds), date + " " + time);
    }
  }
}

TEST(Hex8, TwoUpperCaseDigitsForEveryByte) {
  EXPECT_EQ(records::Hex8(0), "00");
  EXPECT_EQ(records::Hex8(5), "05");
  EXPECT_EQ(records::Hex8(10), "0A");
  EXPECT_EQ(records::Hex8(255), "FF");
  for (int v = 0; v < 256; ++v) {
    // The reference is the last two characters of platform::Hex's output after left-padding with
    // zeros.
    const std::string padded = "00" + platform::Hex(static_cast<uint8_t>(v));
    EXPECT_EQ(records::Hex8(static_cast<uint8_t>(v)), padded.substr(padded.size() - 2)) << v;
  }
}

}  // namespace
