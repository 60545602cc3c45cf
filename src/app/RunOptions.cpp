#include "app/App.h"
#include "app/ProgramOptions.h"
#include "options/OptionParser.h"
#include "platform/Console.h"
#include "platform/Text.h"

void App::ParseOptions(const std::vector<std::string>& args) {
  Options = MakeProgramOptionParser();

  try {
    Options->Parse(args, true);
  } catch (...) {
    // Whatever the parser refused, the user gets the usage text; the reason is not shown.
    platform::Print("Invalid usage");
    platform::Print("");
    Options->ShowHelp("Help");
    QuitWithPause(1);
  }

  // For these switches only the presence of the option counts, not its value.
  mIgnoreDuplicateRecords = Options->OptionValue("ignore")->WasSet;
  mDoFlatfiles = Options->OptionValue("files")->WasSet;
  if (Options->OptionValue("sql")->WasSet && Options->OptionValue("nosql")->WasSet) {
    platform::StdErrWrite("Conflicting cmd line arguments: --sql and --nosql   Please try again" +
                          std::string(platform::EndOfLine));
    QuitWithPause(0);
  }
  mDoDatabase = !Options->OptionValue("nosql")->WasSet;
}
