#pragma once

#include <string_view>

namespace platform {

// Where the lower modules send their log lines: the application object implements it.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // level is one of "FATAL", "WARNING", "INFO", "DEBUG".
  virtual void LogNewMessage(std::string_view level, std::string_view message) = 0;
};

}  // namespace platform
