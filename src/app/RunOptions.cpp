#include "app/App.h"
#include "options/OptionParser.h"
#include "platform/Console.h"
#include "platform/Text.h"

void App::ParseOptions(const std::vector<std::string>& args) {
  Options = std::make_shared<OptionParser>("TesvuDownloadConsole", "for downloading tesvu5 data");

  auto deployment =
      std::make_shared<Option>("d", "deployment", "Deployment name for download", Option::StringType);
  deployment->IsRequired = true;
  Options->AddOption(deployment);
  Options->AddOption(std::make_shared<Option>(
      "i", "ignore", "Dont write duplicate records to flatfiles (default=false", Option::BooleanType));
  Options->AddOption(std::make_shared<Option>(
      "l", "loglevel", "Log level severity: FATAL | WARNING | INFO | DEBUG", Option::StringType));
  Options->OptionValue("l")->AddAllowedValue({"FATAL", "WARNING", "INFO", "DEBUG"});
  Options->AddOption(
      std::make_shared<Option>("v", "version", "Report version and exit", Option::BooleanType));
  Options->AddOption(std::make_shared<Option>("f", "files", "Output records to files", Option::BooleanType));
  Options->AddOption(
      std::make_shared<Option>("", "nosql", "No output of records to sqlite database", Option::BooleanType));
  Options->AddOption(std::make_shared<Option>("", "sql", "Output of records to sqlite database (Default)",
                                              Option::BooleanType));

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
