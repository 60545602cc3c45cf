#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/LogSink.h"

// A broken invariant is a finding: say which, and abort so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                       \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace fuzz {

// A folder of its own for the files a target feeds to the code under test, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tesvu5fuzz.XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    mPath = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return mPath; }

  // Replaces the file at the relative path with bytes, making its folders; answers its absolute path.
  std::string write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path file = std::filesystem::path(mPath) / relative;
    std::filesystem::create_directories(file.parent_path());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0, "cannot create a scratch file");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, "cannot write a scratch file");
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    return file.string();
  }

 private:
  std::string mPath;
};

// Counts the lines the code under test logs and checks their level words.
class CountingLog : public platform::LogSink {
 public:
  void LogNewMessage(std::string_view level, std::string_view message) override {
    FUZZ_CHECK(level == "FATAL" || level == "WARNING" || level == "INFO" || level == "DEBUG",
               "a log line with an unknown level word");
    if (level == "INFO") ++info;
    if (level == "WARNING") ++warnings;
    if (level == "FATAL") ++fatal;
    last = message;
  }

  int info = 0;
  int warnings = 0;
  int fatal = 0;
  std::string last;
};

}  // namespace fuzz
