/*
 * Filters log lines by level, collects them in a buffer and turns the end of a run into an exit
 * status. LogNewMessage ranks the line's level against mLogLevel, appends a stamped line to
 * logBuffer and calls the attached handler, which writes the buffer to standard error and empties
 * it. Until AttachLogHandler runs, lines only accumulate in logBuffer. QuitWithPause throws a
 * QuitSignal that RunToExitStatus catches and returns as the exit code; an uncaught exception
 * becomes status 2.
 */
#include "app/App.h"

#include "platform/Console.h"
#include "platform/Date.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "records/FlatFileFolders.h"
#include "records/RecordReader.h"

namespace {

struct LevelInfo {
  int rank;
  std::string_view word;
};

LevelInfo levelOf(std::string_view level) {
  // A lower rank is more severe; words are matched without regard to case, and any other word
  // ranks 0.
  static constexpr LevelInfo kLevels[] = {{4, "DEBUG"}, {3, "INFO"}, {2, "WARNING"}, {1, "FATAL"}};
  for (const auto& l : kLevels) {
    if (platform::EqualsNoCase(level, l.word)) return l;
  }
  return {0, "UNKNOWN"};
}

}  // namespace

const char* const App::LongVersion = TESVU_VERSION;
const char* const App::ShortVersion = TESVU_VERSION;

App::App() : mFlatFileFolders(std::make_unique<records::FlatFileFolders>()) {}
App::~App() = default;

void App::LogNewMessage(std::string_view level, std::string_view message) {
  const LevelInfo info = levelOf(level);
  // A line passes when its rank is at most the threshold's. With "WARNING" (2), INFO (3) is
  // dropped and FATAL (1) kept. A line of unknown level ranks 0 and always passes, and an unknown
  // threshold lets only such lines through.
  if (info.rank > levelOf(mLogLevel).rank) return;
  logBuffer += now();
  logBuffer += ": (";
  logBuffer += info.word;
  logBuffer += ") : ";
  logBuffer += message;
  logBuffer += platform::EndOfLine;
  // With no handler attached, the line stays in logBuffer for a later handler call.
  if (LogMessageAvailable) LogMessageAvailable(*this);
}

void App::HandleLogMessageAvailable(App& sender) {
  platform::StdErrWrite(sender.logBuffer);
  sender.logBuffer.clear();
}

void App::AttachLogHandler() {
  LogMessageAvailable = [this](App& sender) { HandleLogMessageAvailable(sender); };
}

std::string App::now() const {
  return platform::Date::Now().SQLDateTime();
}

void App::QuitWithPause(int32_t code) {
  LogNewMessage("DEBUG", "Done.");
  throw QuitSignal{code};
}

platform::MutableMemoryBlock App::getNextRecord(platform::BinaryStream& stream) {
  return records::getNextRecord(stream, *this);
}

int RunToExitStatus(const std::function<void()>& fn) {
  try {
    fn();
    return 0;
  } catch (const QuitSignal& quit) {
    return quit.code;
  } catch (const platform::RuntimeException& e) {
    // The reason (operation and path) tells the user which file failed.
    const std::string reason = e.Reason.empty() ? std::string() : " (" + e.Reason + ")";
    // Control falls through to the return of 2 after the message is written.
    platform::StdErrWrite(std::string("Unhandled ") + e.ClassName() + ": " + e.Message + reason + "\n");
  } catch (const std::exception& e) {
    platform::StdErrWrite(std::string("Unhandled std::exception: ") + e.what() + "\n");
  }
  return 2;
}
