#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Calendar fields of a moment.
struct DateFields {
  int Year = 1970, Month = 1, Day = 1, DayOfYear = 1, Hour = 0, Minute = 0, Second = 0;
};

// Fields of Unix seconds in the "GMT" zone (no daylight saving). Pure arithmetic: no locale, no lock.
DateFields UnixSecondsToGMT(int64_t seconds);

// A local date and time.
class Date {
 public:
  Date() = default;
  explicit Date(const DateFields& fields) : mFields(fields) {}
  static Date Now();                       // current local date and time
  static Date Local(int64_t unixSeconds);  // that moment's local date and time
  const DateFields& Fields() const { return mFields; }
  // "YYYY-MM-DD HH:MM:SS", the default text of a date.
  std::string SQLDateTime() const;
  bool operator==(const Date& other) const;

 private:
  DateFields mFields;
};

// Reads "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS"; any other text gives nothing.
std::optional<Date> ParseDate(std::string_view text);

}  // namespace platform
