#pragma once

#include <ctime>
#include <string>

namespace testsupport {

// A moment in local time as the log writes its own time stamps: "YYYY-MM-DD HH:MM:SS".
inline std::string localTimeText(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace testsupport
