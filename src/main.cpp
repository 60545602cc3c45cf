// tesvu5extract: extracts the records of one deployment's raw files.
#include <csignal>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  // A launcher may close standard input, output or error. Were one left closed, the lock, a raw file or a day
  // file would take its number, and log lines would be written into that file.
  if (const int status = RunToExitStatus(platform::OpenClosedStandardDescriptors); status != 0) return status;
  // Standard error may be a pipe whose reader has gone (a log viewer closed, "| head"): a log line then
  // fails to be written, and the run goes on rather than dying half-way through a raw file.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  platform::System::SetArguments(args);
  App app;
  return RunToExitStatus([&] { app.Event_Run(args); });
}
