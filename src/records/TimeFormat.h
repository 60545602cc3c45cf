#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Texts of a record's time stamp (always UTC) and of its payload bytes. The Append forms write into a
// caller's buffer, so a per-record line is built without temporaries.
namespace records {

// "YYYYDDD": year and day of the year; the name of a day's datafile.
std::string UnixSecondsToYearYearday(uint32_t seconds);
// "YYYY-MM-DDTHH:MM:SSZ"
std::string UnixSecondsToISO8601Format(uint32_t seconds);
// "YYYY-MM-DD HH:MM:SS"
std::string UnixSecondsToRawFormat(uint32_t seconds);
// "YYYY,DDD.fffff": the day fraction to five decimals.
std::string UnixSecondsToDecimalYearday(uint32_t seconds);
// Two upper-case hexadecimal digits: 10 gives "0A".
std::string Hex8(uint8_t value);

void AppendYearYearday(std::string& out, uint32_t seconds);
void AppendISO8601Format(std::string& out, uint32_t seconds);
void AppendRawFormat(std::string& out, uint32_t seconds);
void AppendDecimalYearday(std::string& out, uint32_t seconds);
// Two digits per byte, in byte order.
void AppendHex(std::string& out, std::string_view bytes);

}  // namespace records
