#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line to standard output; the line end is added.
void Print(std::string_view text);
// Standard error, unchanged: no line end is added.
void StdErrWrite(std::string_view text);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null, so that no file opened
// later can take its number. Raises IOException when /dev/null cannot be opened.
void OpenClosedStandardDescriptors();

namespace System {
// The process's arguments, the program's path first, joined with single blanks.
std::string CommandLine();
void SetArguments(std::vector<std::string> args);
const std::vector<std::string>& Arguments();
}  // namespace System

}  // namespace platform
