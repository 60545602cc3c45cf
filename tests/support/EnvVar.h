#pragma once

#include <cstdlib>
#include <string>

namespace reliability {

// Sets an environment variable for the programs this process starts, until it goes out of scope.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (mOld.empty()) {
      unsetenv(mName);
    } else {
      setenv(mName, mOld.c_str(), 1);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* mName;
  std::string mOld;
};

}  // namespace reliability
