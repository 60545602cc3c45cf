#include "platform/Console.h"

#include <cstdio>

#include "platform/Text.h"

namespace platform {

namespace {
std::vector<std::string>& ArgumentStore() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void Print(std::string_view text) {
  // Flushed at once so that a reader of both streams sees lines in the order they were written.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void StdErrWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace System {

std::string CommandLine() {
  return Join(ArgumentStore(), " ");
}

void SetArguments(std::vector<std::string> args) {
  ArgumentStore() = std::move(args);
}

const std::vector<std::string>& Arguments() {
  return ArgumentStore();
}

}  // namespace System

}  // namespace platform
