#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

// Mode bits deny root nothing, so a permission case runs in a child process that drops to uid and gid 65534
// when we are root (as ourselves otherwise). The body answers "" when all is well, else what went wrong.
struct UnprivilegedResult {
  bool skipped = false;
  std::string text;  // the skip reason or the failure
};

inline UnprivilegedResult RunUnprivileged(const std::function<std::string()>& body) {
  constexpr int kCannotDrop = 77;
  int fds[2];
  if (pipe(fds) != 0) return {true, std::string("pipe: ") + std::strerror(errno)};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return {true, std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    int code = 0;
    if (geteuid() == 0) {
      (void)setgroups(0, nullptr);  // drops root's supplementary groups where allowed
      if (setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0) {
        out = std::string("cannot drop to uid/gid 65534: ") + std::strerror(errno);
        code = kCannotDrop;
      }
    }
    if (code == 0) {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("unexpected exception: ") + e.what();
      }
      code = out.empty() ? 0 : 1;
    }
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(code);  // no exit handlers: the parent owns the test run
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return {false, "child ended abnormally: " + text};
  if (WEXITSTATUS(status) == kCannotDrop) return {true, text};
  if (WEXITSTATUS(status) != 0 && text.empty()) return {false, "child failed without a message"};
  return {false, text};
}

// Runs body unprivileged and reports its failure, or skips the test visibly where no user can be dropped to.
#define EXPECT_UNPRIVILEGED(body)                             \
  do {                                                        \
    const UnprivilegedResult result_ = RunUnprivileged(body); \
    if (result_.skipped) GTEST_SKIP() << result_.text;        \
    EXPECT_EQ(result_.text, "");                              \
  } while (0)

// Collects the failed checks of a child body, which has no test framework of its own to report to.
class ChildChecks {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) mText += what + "\n";
  }
  void ExpectEq(const std::string& actual, const std::string& expected, const std::string& what) {
    if (actual != expected) mText += what + ": got \"" + actual + "\", expected \"" + expected + "\"\n";
  }
  const std::string& Result() const { return mText; }

 private:
  std::string mText;
};
