#pragma once

#include <string>
#include <vector>

// Runs of the built program under the SyncTrace library (for targets that define SYNCTRACE_PRELOAD), with
// faults aimed at paths, and what its trace then says.
namespace testsupport {

// The run's environment: the library preloaded, its trace written to trace, and settings such as
// "SYNCTRACE_FAIL_STAT=<path>".
inline std::vector<std::string> tracedWith(const std::string& trace,
                                           const std::vector<std::string>& settings) {
  std::vector<std::string> environment = {std::string("LD_PRELOAD=") + SYNCTRACE_PRELOAD,
                                          "SYNCTRACE_LOG=" + trace};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

inline bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace testsupport
