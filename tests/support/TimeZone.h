#pragma once

#include <ctime>
#include <string>

#include "support/EnvVar.h"

// Local time as the program writes it. Every test runs under TZ=UTC, where local time and UTC read alike;
// a test that must tell them apart sets a zone of its own.
namespace testsupport {

// A moment in local time as the log writes its own time stamps: "YYYY-MM-DD HH:MM:SS".
inline std::string localTimeText(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// This process's zone for the scope: a POSIX TZ text such as "XST-5:30" (five and a half hours east of
// UTC), which needs no zone files.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) : mZone("TZ", zone) { tzset(); }

 private:
  // Members go in the reverse order: TZ is put back first, then the C library reads it again.
  struct ReadAgainOnExit {
    ~ReadAgainOnExit() { tzset(); }
  } mReadAgain;
  EnvVar mZone;
};

}  // namespace testsupport
