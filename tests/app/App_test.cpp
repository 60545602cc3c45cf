/*
 * Tests App's log levels, line buffering and quitting, with a fresh App in each case. Lines wait
 * in app.logBuffer until AttachLogHandler is called. After that, the first line that passes the
 * threshold writes the waiting lines and then itself to standard error, which the tests capture.
 * Quitting and uncaught exceptions are checked through the exit status that RunToExitStatus
 * returns, together with the captured output.
 */
#include "app/App.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "platform/RuntimeException.h"
#include "support/TimeZone.h"

namespace {

// The threshold set, the level logged, whether a line is expected, and the upper-case word
// expected in parentheses.
struct RankCase {
  std::string threshold;
  std::string level;
  bool written;
  std::string printed;
};

class LogRankTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(LogRankTest, ThresholdDecidesAndWordIsPrintedUpperCase) {
  const RankCase& c = GetParam();
  App app;
  app.SetLogLevel(c.threshold);
  app.LogNewMessage(c.level, "msg");
  // With no handler attached, a passed line would stay in logBuffer, so an empty buffer means it
  // was dropped.
  if (!c.written) {
    EXPECT_EQ(app.logBuffer, "");
    return;
  }
  std::smatch m;
  // The line is a 19-character stamp, a colon, the level word in parentheses (captured), " : ",
  // the message and a newline.
  ASSERT_TRUE(
      std::regex_match(app.logBuffer, m, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: \((\w+)\) : msg\n)")))
      << app.logBuffer;
  EXPECT_EQ(m[1], c.printed);
}

// Words match whatever their case: threshold "info" lets level "Info" through, printed as "INFO".
INSTANTIATE_TEST_SUITE_P(
    Ranks, LogRankTest,
    ::testing::Values(RankCase{"DEBUG", "DEBUG", true, "DEBUG"}, RankCase{"INFO", "DEBUG", false, ""},
                      RankCase{"INFO", "info", true, "INFO"}, RankCase{"info", "Info", true, "INFO"},
                      RankCase{"WARNING", "INFO", false, ""}, RankCase{"WARNING", "warning", true, "WARNING"},
                      RankCase{"FATAL", "WARNING", false, ""}, RankCase{"FATAL", "FATAL", true, "FATAL"},
                      // A threshold outside the four words silences all four levels...
                      RankCase{"TRACE", "FATAL", false, ""}, RankCase{"", "FATAL", false, ""},
                      // ...while a level outside them ranks 0 and passes every threshold.
                      RankCase{"", "bogus", true, "UNKNOWN"}, RankCase{"FATAL", "trace", true, "UNKNOWN"}));

TEST(AppLog, LinesWaitUntilTheHandlerIsAttachedThenComeOutTogether) {
  App app;  // threshold WARNING until the run sets it
  app.LogNewMessage("WARNING", "early");
  // INFO is below the default WARNING threshold, so this line is dropped.
  app.LogNewMessage("INFO", "dropped");
  EXPECT_NE(app.logBuffer.find("(WARNING) : early\n"), std::string::npos);

  app.SetLogLevel("INFO");
  app.AttachLogHandler();
  ::testing::internal::CaptureStderr();
  // DEBUG is below INFO: nothing is written, and the waiting line stays buffered.
  app.LogNewMessage("DEBUG", "below threshold");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(app.logBuffer, "") << "the waiting line stays until a line passes";

  ::testing::internal::CaptureStderr();
  app.LogNewMessage("INFO", "first");
  const std::string out = ::testing::internal::GetCapturedStderr();
  const auto early = out.find("(WARNING) : early\n");
  const auto first = out.find("(INFO) : first\n");
  ASSERT_NE(early, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  // Waiting lines come out before the line that released them.
  EXPECT_LT(early, first);
  EXPECT_EQ(app.logBuffer, "");
}

// Stamped in the machine's zone, which the test sets apart from UTC.
TEST(AppLog, LinesAreStampedInLocalTime) {
  // The zone is 5 hours 30 minutes off UTC, so a UTC stamp would fail. Reading the clock before
  // and after covers a second that ticks over between the readings.
  const testsupport::LocalZone zone("XST-5:30");
  App app;
  const time_t before = time(nullptr);
  app.LogNewMessage("WARNING", "msg");
  const time_t after = time(nullptr);
  // 19 characters: "YYYY-MM-DD HH:MM:SS".
  const std::string stamp = app.logBuffer.substr(0, 19);
  EXPECT_TRUE(stamp == testsupport::localTimeText(before) || stamp == testsupport::localTimeText(after))
      << app.logBuffer;
}

TEST(AppLog, MessageWithItsOwnLineEndGivesAnEmptyLine) {
  App app;
  app.SetLogLevel("INFO");
  app.LogNewMessage("FATAL", "two\n");
  // The message's own newline plus the line's newline gives "two\n\n".
  EXPECT_EQ(app.logBuffer.substr(app.logBuffer.size() - 5), "two\n\n");
}

TEST(AppQuit, DoneIsLoggedAtDebugAndTheCodeTravels) {
  for (const std::string threshold : {"DEBUG", "INFO"}) {
    App app;
    app.SetLogLevel(threshold);
    app.AttachLogHandler();
    ::testing::internal::CaptureStderr();
    const int status = RunToExitStatus([&] { app.QuitWithPause(7); });
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 7);
    // "Done." is logged at DEBUG, so it shows only under the DEBUG threshold, while status 7 comes
    // back either way.
    EXPECT_EQ(out.find("(DEBUG) : Done.\n") != std::string::npos, threshold == "DEBUG") << out;
  }
}

TEST(AppQuit, WaitingLinesAreLostAtTheEnd) {
  App app;
  // No handler is attached, so quitting drops this buffered line.
  app.LogNewMessage("WARNING", "never written");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunToExitStatus([&] { app.QuitWithPause(0); }), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(AppQuit, AnExceptionNothingCaughtEndsWithStatusTwoAndOneLineWithItsReason) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { throw platform::IOException(2, "open /x"); },
       "Unhandled IOException: No such file or directory (open /x)\n"},
      {[] { throw platform::JSONException("bad"); }, "Unhandled JSONException: bad\n"},
  };
  for (const auto& [fn, line] : cases) {
    ::testing::internal::CaptureStderr();
    const int status = RunToExitStatus(fn);
    const std::string out = ::testing::internal::GetCapturedStderr();
    // Both exception kinds end with status 2.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, line);
  }
}

}  // namespace
