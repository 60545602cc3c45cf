#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"

// Collects log lines as "LEVEL message" for exact comparison.
class RecordingLog : public platform::LogSink {
 public:
  void LogNewMessage(std::string_view level, std::string_view message) override {
    lines.push_back(std::string(level) + " " + std::string(message));
  }
  std::vector<std::string> lines;
};
