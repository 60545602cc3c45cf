#include "records/TimeFormat.h"

#include <cstdio>

#include "platform/Date.h"

namespace records {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes value as exactly width decimal digits with leading zeros; returns the position after them.
char* PutDigits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// Year and date "YYYY-MM-DD", then sep, then "HH:MM:SS"; returns the end.
char* PutDateTime(char* p, const platform::DateFields& f, char sep) {
  p = PutDigits(p, f.Year, 4);
  *p++ = '-';
  p = PutDigits(p, f.Month, 2);
  *p++ = '-';
  p = PutDigits(p, f.Day, 2);
  *p++ = sep;
  p = PutDigits(p, f.Hour, 2);
  *p++ = ':';
  p = PutDigits(p, f.Minute, 2);
  *p++ = ':';
  return PutDigits(p, f.Second, 2);
}

platform::DateFields Fields(uint32_t seconds) {
  return platform::UnixSecondsToGMT(seconds);
}

}  // namespace

void AppendYearYearday(std::string& out, uint32_t seconds) {
  const platform::DateFields f = Fields(seconds);
  char buf[8];
  char* p = PutDigits(buf, f.Year, 4);
  p = PutDigits(p, f.DayOfYear, 3);
  out.append(buf, p);
}

void AppendISO8601Format(std::string& out, uint32_t seconds) {
  char buf[24];
  char* p = PutDateTime(buf, Fields(seconds), 'T');
  *p++ = 'Z';
  out.append(buf, p);
}

void AppendRawFormat(std::string& out, uint32_t seconds) {
  char buf[24];
  char* p = PutDateTime(buf, Fields(seconds), ' ');
  out.append(buf, p);
}

void AppendDecimalYearday(std::string& out, uint32_t seconds) {
  const platform::DateFields f = Fields(seconds);
  // The day fraction in this order of operations, rounded to the nearest five decimals as "%.5f" rounds
  // the double; "0.99999" at most, so the last six characters are the point and the decimals.
  const double fraction = ((f.Hour + f.Minute / 60.0) + (f.Second / 60.0) / 60.0) / 24.0;
  char decimals[32];
  const int n = std::snprintf(decimals, sizeof decimals, "%.5f", fraction);
  char buf[16];
  char* p = PutDigits(buf, f.Year, 4);
  *p++ = ',';
  p = PutDigits(p, f.DayOfYear, 3);
  out.append(buf, p);
  out.append(decimals + n - 6, 6);
}

void AppendHex(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* p = out.data() + start;
  for (unsigned char b : bytes) {
    *p++ = kHexDigits[b >> 4];
    *p++ = kHexDigits[b & 15];
  }
}

std::string UnixSecondsToYearYearday(uint32_t seconds) {
  std::string s;
  AppendYearYearday(s, seconds);
  return s;
}

std::string UnixSecondsToISO8601Format(uint32_t seconds) {
  std::string s;
  AppendISO8601Format(s, seconds);
  return s;
}

std::string UnixSecondsToRawFormat(uint32_t seconds) {
  std::string s;
  AppendRawFormat(s, seconds);
  return s;
}

std::string UnixSecondsToDecimalYearday(uint32_t seconds) {
  std::string s;
  AppendDecimalYearday(s, seconds);
  return s;
}

std::string Hex8(uint8_t value) {
  return {kHexDigits[value >> 4], kHexDigits[value & 15]};
}

}  // namespace records
