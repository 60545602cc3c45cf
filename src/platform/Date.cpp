/*
 * Converts between Unix seconds and calendar fields, and reads date texts in a fixed format.
 * UnixSecondsToGMT splits the seconds into days and time of day with floor division, then maps the
 * days to a proleptic Gregorian date. Date::Local takes its fields from the C library's local-time
 * conversion instead. ParseDate accepts only "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" and checks the
 * range of each field. Each path also fills DayOfYear, while equality compares only the six clock
 * fields.
 */
#include "platform/Date.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must lie in 1 to 12, because the table is indexed by month minus one.
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

int DayOfYear(int64_t year, int month, int day) {
  int total = day;
  // Example: DayOfYear(2024, 3, 1) is 31 + 29 + 1 = 61.
  for (int m = 1; m < month; ++m) total += DaysInMonth(year, m);
  return total;
}

// Floor division, so that moments before 1970 fall on the right day.
int64_t FloorDiv(int64_t a, int64_t b) {
  // Example: FloorDiv(-1, 86400) is 0 - 1 = -1, so one second before 1970 falls on 1969-12-31 at
  // 23:59:59, where truncating division would give 1970-01-01.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 to a proleptic Gregorian date (the civil-from-days method).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // The shift makes the counted years start on 1 March, so the leap day falls at the end of a
  // year. 146097 is the number of days in a 400-year cycle: 400 × 365 + 97.
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February belong to the counted year that began the March before, so they add one
  // to the calendar year. Example: days 0 gives 1970-01-01.
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Reads exactly count decimal digits at text[pos].
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

DateFields UnixSecondsToGMT(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400);
  // Floor division keeps secondOfDay between 0 and 86399, even for negative seconds.
  const int64_t secondOfDay = seconds - days * 86400;
  int64_t year = 0;
  DateFields fields;
  CivilFromDays(days, year, fields.Month, fields.Day);
  fields.Year = static_cast<int>(year);
  fields.DayOfYear = DayOfYear(year, fields.Month, fields.Day);
  fields.Hour = static_cast<int>(secondOfDay / 3600);
  fields.Minute = static_cast<int>(secondOfDay / 60 % 60);
  fields.Second = static_cast<int>(secondOfDay % 60);
  return fields;
}

Date Date::Now() {
  return Local(std::time(nullptr));
}

Date Date::Local(int64_t unixSeconds) {
  const std::time_t moment = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&moment, &local);
  DateFields fields;
  fields.Year = local.tm_year + 1900;
  fields.Month = local.tm_mon + 1;
  fields.Day = local.tm_mday;
  fields.DayOfYear = local.tm_yday + 1;
  fields.Hour = local.tm_hour;
  fields.Minute = local.tm_min;
  fields.Second = local.tm_sec;
  return Date(fields);
}

std::string Date::SQLDateTime() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", mFields.Year, mFields.Month, mFields.Day,
                mFields.Hour, mFields.Minute, mFields.Second);
  return buf;
}

bool Date::operator==(const Date& other) const {
  const DateFields& a = mFields;
  const DateFields& b = other.mFields;
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second;
}

std::optional<Date> ParseDate(std::string_view text) {
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  DateFields f;
  if (!ReadDigits(text, 0, 4, f.Year) || text[4] != '-' || !ReadDigits(text, 5, 2, f.Month) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, f.Day)) {
    return std::nullopt;
  }
  // Leap years are honoured: "2024-02-29" is accepted, while "2023-02-29" and "2024-04-31" are
  // rejected.
  if (f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Day > DaysInMonth(f.Year, f.Month)) return std::nullopt;
  if (text.size() == 19) {
    if (text[10] != ' ' || !ReadDigits(text, 11, 2, f.Hour) || text[13] != ':' ||
        !ReadDigits(text, 14, 2, f.Minute) || text[16] != ':' || !ReadDigits(text, 17, 2, f.Second)) {
      return std::nullopt;
    }
    // Only the 19-character form reads a time; the 10-character form leaves the time fields at the
    // values DateFields starts with.
    if (f.Hour > 23 || f.Minute > 59 || f.Second > 59) return std::nullopt;
  }
  f.DayOfYear = DayOfYear(f.Year, f.Month, f.Day);
  return Date(f);
}

}  // namespace platform
