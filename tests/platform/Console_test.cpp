#include "platform/Console.h"

#include <gtest/gtest.h>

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
