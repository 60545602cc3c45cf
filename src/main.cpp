// tesvu5extract: extracts the records of one deployment's raw files.
#include <csignal>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  // Standard error may be a pipe whose reader has gone (a log viewer closed, "| head"): a log line then
  // fails to be written, and the run goes on rather than dying half-way through a raw file.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  platform::System::SetArguments(args);
  App app;
  return RunToExitStatus([&] { app.Event_Run(args); });
}
