#include "platform/Console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"

namespace platform {
namespace {

TEST(ConsoleTest, CommandLineJoinsArgumentsWithSingleBlanks) {
  System::SetArguments({"/usr/bin/tesvu5extract", "-d", "my deployment", "-f"});
  EXPECT_EQ(System::CommandLine(), "/usr/bin/tesvu5extract -d my deployment -f");
  EXPECT_EQ(System::Arguments().size(), 4u);
  System::SetArguments({"prog", "", "x"});
  EXPECT_EQ(System::CommandLine(), "prog  x");
  System::SetArguments({});
  EXPECT_EQ(System::CommandLine(), "");
}

TEST(ConsoleTest, PrintAddsTheLineEndAndStdErrWriteNothing) {
  testing::internal::CaptureStdout();
  Print("one");
  Print("");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\n\n");
  testing::internal::CaptureStderr();
  StdErrWrite("no line end");
  StdErrWrite("\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no line end\n");
}

// In a child process: closes the standard descriptors whose bits are set in closedMask, calls
// OpenClosedStandardDescriptors, and exits with a bit set for each of 0, 1, 2 that is then neither open on
// /dev/null (when it was closed) nor open on what it was before (when it was not); 8 when the call raised,
// 16 when /dev/null itself cannot be looked at.
// Returns the child's exit status, -1 when it did not exit.
int CloseAndReopenInAChild(int closedMask) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct stat before[3];
    bool wasOpen[3];
    for (int fd = 0; fd <= 2; ++fd) wasOpen[fd] = ::fstat(fd, &before[fd]) == 0;
    for (int fd = 0; fd <= 2; ++fd) {
      if (closedMask & (1 << fd)) ::close(fd);
    }
    try {
      OpenClosedStandardDescriptors();
    } catch (...) {
      ::_exit(8);
    }
    struct stat null;
    if (::stat("/dev/null", &null) != 0) ::_exit(16);
    int wrong = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      const struct stat& want = (closedMask & (1 << fd)) || !wasOpen[fd] ? null : before[fd];
      struct stat now;
      if (::fstat(fd, &now) != 0 || now.st_dev != want.st_dev || now.st_ino != want.st_ino ||
          now.st_rdev != want.st_rdev) {
        wrong |= 1 << fd;
      }
    }
    ::_exit(wrong);  // never back into the test framework
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConsoleTest, ClosedStandardDescriptorsAreOpenedOnDevNullAndOpenOnesKept) {
  struct Case {
    const char* name;
    int closedMask;  // bit n: descriptor n is closed before the call
  };
  const std::vector<Case> cases = {
      {"0 closed", 1}, {"1 closed", 2}, {"2 closed", 4}, {"all three closed", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CloseAndReopenInAChild(c.closedMask), 0)
        << "bit n: descriptor n is wrong afterwards; 8: the call raised; 16: no stat of /dev/null; -1: the "
           "child did not exit";
  }
}

TEST(RuntimeExceptionTest, IOExceptionCarriesErrnoTextAndReason) {
  const IOException e(ENOENT, "open /x");
  EXPECT_EQ(e.ErrorNumber, ENOENT);
  EXPECT_EQ(e.Message, "No such file or directory");
  EXPECT_EQ(e.Reason, "open /x");
  EXPECT_STREQ(e.what(), "No such file or directory");
  EXPECT_STREQ(e.ClassName(), "IOException");
  const RuntimeException& base = e;
  EXPECT_STREQ(base.ClassName(), "IOException");
  EXPECT_EQ(RuntimeException("m").ErrorNumber, 0);
}

}  // namespace
}  // namespace platform
