// tesvu5extract: extracts the records of one deployment's raw files.
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  platform::System::SetArguments(args);
  App app;
  return RunToExitStatus([&] { app.Event_Run(args); });
}
