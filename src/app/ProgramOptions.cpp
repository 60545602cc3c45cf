/*
 * Builds the parser for the program's command line, one option at a time, and returns it unparsed.
 * Only deployment is required. The loglevel option accepts just its four listed words, and the
 * other options are switches.
 */
#include "app/ProgramOptions.h"

#include "options/Option.h"

std::shared_ptr<OptionParser> MakeProgramOptionParser() {
  auto parser = std::make_shared<OptionParser>("TesvuDownloadConsole", "for downloading tesvu5 data");

  auto deployment =
      std::make_shared<Option>("d", "deployment", "Deployment name for download", Option::StringType);
  // Parsing fails when the option is missing, since Option::IsValid is false for a required option
  // that was never set.
  deployment->IsRequired = true;
  parser->AddOption(deployment);
  parser->AddOption(std::make_shared<Option>(
      "i", "ignore", "Dont write duplicate records to flatfiles (default=false", Option::BooleanType));
  parser->AddOption(std::make_shared<Option>(
      "l", "loglevel", "Log level severity: FATAL | WARNING | INFO | DEBUG", Option::StringType));
  // The option is looked up by its short key here. Option::HandleValue compares values without
  // regard to case, so "debug" is also accepted.
  parser->OptionValue("l")->AddAllowedValue({"FATAL", "WARNING", "INFO", "DEBUG"});
  parser->AddOption(std::make_shared<Option>("v", "version", "Report version and exit", Option::BooleanType));
  parser->AddOption(std::make_shared<Option>("f", "files", "Output records to files", Option::BooleanType));
  // An empty short key is accepted because the long key is given; the Option constructor refuses
  // only when both keys are empty.
  parser->AddOption(
      std::make_shared<Option>("", "nosql", "No output of records to sqlite database", Option::BooleanType));
  parser->AddOption(std::make_shared<Option>("", "sql", "Output of records to sqlite database (Default)",
                                             Option::BooleanType));
  return parser;
}
