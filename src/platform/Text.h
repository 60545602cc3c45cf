#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers with the platform's rules: UTF-8 byte strings, case-blind equality, positions from 1.
namespace platform {

inline constexpr std::string_view EndOfLine = "\n";

// Case follows Unicode on UTF-8 text; a byte that is not part of a valid UTF-8 sequence stays as it is.
// Lower- and upper-casing map each character by Unicode's simple (one to one) mapping.
std::string Lowercase(std::string_view text);
std::string Uppercase(std::string_view text);
// Orders texts by their Unicode case folding, the full one, so that "STRASSE" equals "straße"; 0 means
// equal ignoring case (the platform's plain text comparison).
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Trims blanks, tabs and line ends at both ends.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
// Splits at every occurrence of delimiter, keeping empty parts; the empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, std::string_view delimiter);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
// Position (from 1) of find in text, searching from position start; 0 when not found.
std::size_t InStr(std::size_t start, std::string_view text, std::string_view find);
// Replaces CR LF, CR and LF by EndOfLine.
std::string ReplaceLineEndings(std::string_view text);
// The text after the UTF-8 byte-order mark that some editors write at the start of a file, if it has one.
std::string_view SkipByteOrderMark(std::string_view text);

// Decimal text of a number, "-" only when negative.
std::string CStr(int64_t value);
std::string CStr(uint64_t value);
inline std::string CStr(int32_t value) {
  return CStr(static_cast<int64_t>(value));
}
inline std::string CStr(uint32_t value) {
  return CStr(static_cast<uint64_t>(value));
}
// Shortest text that reads back as the same double.
std::string CStr(double value);
// The number at the start of text (after leading blanks), else 0.
double Val(std::string_view text);
// Upper-case hexadecimal digits of a byte without leading zero: 10 gives "A", 255 "FF".
std::string Hex(uint8_t value);

// Number formatting by the patterns "0000", "000", "00" (zero padded integers) and "#.00000"
// (five decimals, nearest value, no digit before the point while the integer part is 0).
std::string Format(double value, std::string_view pattern);

}  // namespace platform
