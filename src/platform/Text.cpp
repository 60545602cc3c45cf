/*
 * Byte-level text helpers: trimming, splitting, joining, searching with positions from 1, line-end
 * normalisation, and conversion between numbers and decimal or hexadecimal text. All of them work
 * on bytes, so multi-byte UTF-8 characters pass through untouched, and none keeps state between
 * calls.
 */
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Only these four ASCII bytes count as blanks; a form feed or a non-breaking space stays.
bool IsTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsTrimmed(text[begin])) ++begin;
  return TrimRight(text.substr(begin));
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::vector<std::string> Split(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  // An empty delimiter would match at every position, so the whole text becomes the single part.
  if (delimiter.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(delimiter, start);
    if (found == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, found - start));
    start = found + delimiter.size();
  }
  // The part after the last delimiter is always added, so "a,,b" split at "," gives "a", "", "b",
  // and a trailing delimiter gives a trailing empty part.
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::size_t InStr(std::size_t start, std::string_view text, std::string_view find) {
  // Start 0 is read as 1, and an empty find or a start past the end gives 0. Example: InStr(2,
  // "abcb", "b") searches from index 1, finds index 1 and returns 2.
  if (start < 1) start = 1;
  if (find.empty() || start > text.size()) return 0;
  const std::size_t found = text.find(find, start - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string ReplaceLineEndings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // CR followed by LF is taken as one line end, so "a\r\nb" gets one EndOfLine, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += EndOfLine;
    } else if (text[i] == '\n') {
      out += EndOfLine;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view SkipByteOrderMark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  // A text shorter than the mark compares unequal and is returned as it is; the result points into
  // the caller's text and lives only as long as that text.
  return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

std::string CStr(int64_t value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::string CStr(uint64_t value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::string CStr(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

double Val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is taken off before from_chars, which rejects a leading '+', and is put back at the
  // end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t numberStart = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Text with no digit before any exponent, such as "abc", "-" or ".", reads as 0. Example: "
  // -1.5e3x" parses "1.5e3" and returns -1500.
  if (digits == 0) return 0;
  // An exponent counts only when digits follow it: "2e" reads as 2.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0;
  const auto result = std::from_chars(text.data() + numberStart, text.data() + i, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves value alone here; keep the sign of infinity or zero as strtod would.
    value = std::strtod(std::string(text.substr(numberStart, i - numberStart)).c_str(), nullptr);
  }
  return negative ? -value : value;
}

std::string Hex(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Values below 16 give one digit, so 0 gives "0" and 11 gives "B".
  if (value >= 16) out += digits[value >> 4];
  out += digits[value & 15];
  return out;
}

std::string Format(double value, std::string_view pattern) {
  // The pattern's zeros before the point give the least number of integer digits (none with "#"),
  // its characters after the point the number of decimals.
  const std::size_t point = pattern.find('.');
  const std::string_view integerPart = pattern.substr(0, point);
  std::size_t minIntegerDigits = 0;
  for (char c : integerPart) {
    if (c == '0') ++minIntegerDigits;
  }
  const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);

  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
  std::string digits(buf);
  // signbit also catches -0.0, so the sign is written only when a non-zero digit survives
  // rounding: -0.001 with "#.00" gives ".00", not "-.00".
  const bool negative = std::signbit(value) && digits.find_first_not_of("0.") != std::string::npos;
  std::size_t integerDigits = digits.find('.');
  if (integerDigits == std::string::npos) integerDigits = digits.size();
  // Example: 0.5 with "#.00000" prints "0.50000", whose lone leading 0 is dropped to give
  // ".50000"; 7 with "000" prints "7", which is padded to "007".
  if (integerDigits == 1 && digits[0] == '0' && minIntegerDigits == 0) {
    digits.erase(0, 1);
  } else if (integerDigits < minIntegerDigits) {
    digits.insert(0, minIntegerDigits - integerDigits, '0');
  }
  return negative ? "-" + digits : digits;
}

}  // namespace platform
