#include "platform/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/RuntimeException.h"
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

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below fd are open by now, so the lowest free number, which open takes, is fd itself.
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) throw IOException(errno, "open /dev/null");
  }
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
