// The program's own command line, parsed and shown by the option parser: the definitions come from the
// program itself, so a change to them shows here.
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "options/OptionParserException.h"
#include "support/Joined.h"

namespace {

using Strings = std::vector<std::string>;

using testsupport::Joined;

// --- Parsing the program's command line --------------------------------------------------------------------

struct ParseCase {
  Strings args;  // after the program's path
  // A value means deployment must be WasSet with that text; unset means it must not have been set
  // at all.
  std::optional<std::string> deployment;
  std::optional<bool> files, sql, nosql;
  bool help;
  Strings extras;
  std::string exceptionClass;  // empty when Parse returns
  // Compared even when Parse returns, so it must then be empty as well.
  std::string message;
};

// Names as ClassName() returns them for each kind of failure.
const std::string kUnrecognized = "OptionUnrecognizedKeyException";
const std::string kInvalid = "OptionInvalidKeyValueException";
const std::string kMissing = "OptionMissingKeyException";
// Stands for "not set" in the table and converts to each of its optional fields.
const std::nullopt_t unset = std::nullopt;

// An empty expectation means the option must not be WasSet; the value is compared only when both
// sides are set, so a WasSet mismatch gives one failure instead of two. ASSERT_NE ends only this
// helper.
void ExpectBoolean(const OptionParser& parser, const std::string& key, std::optional<bool> expected) {
  const auto option = parser.OptionValue(key);
  ASSERT_NE(nullptr, option);
  EXPECT_EQ(expected.has_value(), option->WasSet) << key;
  if (expected && option->WasSet) {
    EXPECT_EQ(*expected, option->Value.ToBoolean()) << key;
  }
}

// The table records the parser's results as they are, odd ones included: {"-df","alpha"} expects
// deployment "-f" with "alpha" as an extra, while {"-fd","alpha"} sets files and deployment;
// {"-d","-10"} expects deployment "-1" and then "Unrecognized key: -0".
TEST(ProgramOptionsTest, ParseTheProgramsCommandLine) {
  const std::vector<ParseCase> cases = {
      {{"-d", "alpha", "-f"}, "alpha", true, unset, unset, false, {}, "", ""},
      {{"-fd", "alpha"}, "alpha", true, unset, unset, false, {}, "", ""},
      {{"-df", "alpha"}, "-f", unset, unset, unset, false, {"alpha"}, "", ""},
      {{"--deployment=alpha", "--no-files"}, "alpha", false, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "--NO-FILES"}, "alpha", false, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "--No-f"}, "alpha", false, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "--no-sql"}, "alpha", unset, false, unset, false, {}, "", ""},
      {{"--DEPLOYMENT", "alpha"}, "alpha", unset, unset, unset, false, {}, "", ""},
      {{"-D", "alpha"}, unset, unset, unset, unset, false, {}, kUnrecognized, "Unrecognized key: -D"},
      {{"-d"},
       unset,
       unset,
       unset,
       unset,
       false,
       {},
       kInvalid,
       "Invalid key value: -d (key value is missing)"},
      {{"--deployment"},
       unset,
       unset,
       unset,
       unset,
       false,
       {},
       kInvalid,
       "Invalid key value: --deployment (key value is missing)"},
      {{"-f"}, unset, true, unset, unset, false, {}, kMissing, "Missing option: --deployment"},
      {{}, unset, unset, unset, unset, false, {}, kMissing, "Missing option: --deployment"},
      {{"-h"}, unset, unset, unset, unset, true, {}, "", ""},
      {{"-?"}, unset, unset, unset, unset, true, {}, "", ""},
      {{"--no-help"}, unset, unset, unset, unset, true, {}, "", ""},
      {{"--help=no"}, unset, unset, unset, unset, true, {}, "", ""},
      {{"-h", "-d", "alpha"}, "", unset, unset, unset, true, {"alpha"}, "", ""},
      {{"-d", "-h"}, "-h", unset, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "-l"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kInvalid,
       "Invalid key value: -l (key value is missing)"},
      {{"-d", "alpha", "-l=TRACE"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kInvalid,
       "The key value is not allowed: TRACE"},
      {{"-d", "alpha", "-l", "debug"}, "alpha", unset, unset, unset, false, {}, "", ""},
      {{"-h", "-l"}, unset, unset, unset, unset, true, {}, kInvalid, "The key value is not allowed: "},
      {{"-d", "alpha", "--bogus"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kUnrecognized,
       "Unrecognized key: --bogus"},
      {{"-d", "alpha", "--no-deployment"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kUnrecognized,
       "Unrecognized key: --deployment"},
      {{"-d", "alpha", "--no-bogus"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kUnrecognized,
       "Unrecognized key: --bogus"},
      {{"-d", "alpha", "--no-bogus=1"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kUnrecognized,
       "Unrecognized key: --bogus"},
      {{"-d", "alpha", "--Bogus=x"},
       "alpha",
       unset,
       unset,
       unset,
       false,
       {},
       kUnrecognized,
       "Unrecognized key: --Bogus"},
      {{"-d", "alpha", "--", "-f", "x"}, "alpha", unset, unset, unset, false, {"-f", "x"}, "", ""},
      {{"-d", "alpha", "x", "", "y"}, "alpha", unset, unset, unset, false, {"x", "y"}, "", ""},
      {{"-d", "alpha", "--", ""}, "alpha", unset, unset, unset, false, {""}, "", ""},
      {{"-d", "-10"}, "-1", unset, unset, unset, false, {}, kUnrecognized, "Unrecognized key: -0"},
      {{"-d=-10"}, "-10", unset, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "-"}, "alpha", unset, unset, unset, false, {}, kUnrecognized, "Unrecognized key: "},
      {{"-f-d", "alpha"},
       unset,
       true,
       unset,
       unset,
       false,
       {"-d", "alpha"},
       kMissing,
       "Missing option: --deployment"},
      {{"--files=no"}, unset, false, unset, unset, false, {}, kMissing, "Missing option: --deployment"},
      {{"--no-files=yes"}, unset, false, unset, unset, false, {}, kMissing, "Missing option: --deployment"},
      {{"-d", "alpha", "-d", "beta"}, "beta", unset, unset, unset, false, {}, "", ""},
      {{"-d=", "alpha"}, "", unset, unset, unset, false, {"alpha"}, "", ""},
      {{"--d", "alpha"}, "alpha", unset, unset, unset, false, {}, "", ""},
      {{"-d", "alpha", "--sql", "--nosql=false"}, "alpha", unset, true, false, false, {}, "", ""},
      {{"-d", "alpha", "-?x"}, "alpha", unset, unset, unset, true, {}, kUnrecognized, "Unrecognized key: -x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    auto parser = MakeProgramOptionParser();
    // Parse takes the whole argv, so a program path goes in front of each case's arguments.
    Strings args{"/usr/local/bin/tesvu5extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string raisedClass, raisedMessage;
    // Fields are checked even after an exception, so each case also records what the parser had
    // set before it stopped, e.g. "-d alpha --bogus" keeps deployment alpha.
    try {
      parser->Parse(args, true);
    } catch (const OptionParserException& e) {
      raisedClass = e.ClassName();
      raisedMessage = e.Message;
      // Every failure in the table carries error number 1.
      EXPECT_EQ(1, e.ErrorNumber);
    }
    EXPECT_EQ(c.exceptionClass, raisedClass);
    EXPECT_EQ(c.message, raisedMessage);

    const auto deployment = parser->OptionValue("deployment");
    EXPECT_EQ(c.deployment.has_value(), deployment->WasSet);
    if (c.deployment && deployment->WasSet) {
      EXPECT_EQ(*c.deployment, deployment->Value.ToText());
    }
    ExpectBoolean(*parser, "files", c.files);
    ExpectBoolean(*parser, "sql", c.sql);
    ExpectBoolean(*parser, "nosql", c.nosql);
    // Per the table, "--no-help" and "--help=no" also request help: presence counts, not the
    // value.
    EXPECT_EQ(c.help, parser->HelpRequested());
    EXPECT_EQ(c.extras, parser->Extra);
    // Arguments() returns the full list, program path included, whatever the outcome.
    EXPECT_EQ(args, parser->Arguments());
  }
}

// With two extras required, the extras count is tested before the required deployment: "prog one"
// reports too few extras rather than a missing deployment, "-h" skips both tests, and "prog one --
// two" has two extras and then fails on deployment. The first entry, "prog", is not counted as an
// extra.
TEST(ProgramOptionsTest, ExtrasAreTestedBeforeTheOptions) {
  struct ExtrasCase {
    Strings args;
    std::string message;  // empty when Parse returns
  };
  const std::vector<ExtrasCase> cases = {
      {{"prog", "-d", "alpha", "one"}, "Insufficient extras specified"},
      {{"prog", "one"}, "Insufficient extras specified"},
      {{"prog", "-h", "one"}, ""},
      {{"prog", "-d", "alpha", "one", "two"}, ""},
      {{"prog", "one", "--", "two"}, "Missing option: --deployment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    auto parser = MakeProgramOptionParser();
    parser->ExtrasRequired = 2;
    try {
      parser->Parse(c.args, true);
      EXPECT_EQ("", c.message);
    } catch (const OptionParserException& e) {
      EXPECT_EQ(c.message, e.Message);
      if (c.message == "Insufficient extras specified") {
        // The too-few-extras failure is raised as the base exception class itself.
        EXPECT_STREQ("OptionParserException", e.ClassName());
      }
    }
  }
}

// A second Parse keeps the first one's values and appends its extras, while Arguments() holds only
// the latest list.
TEST(ProgramOptionsTest, ASecondParseAddsToTheFirst) {
  auto parser = MakeProgramOptionParser();
  parser->Parse({"prog", "-d", "alpha", "x"}, true);
  parser->Parse({"other", "y", "-f"}, true);
  EXPECT_EQ((Strings{"x", "y"}), parser->Extra);
  EXPECT_EQ("alpha", parser->StringValue("d", ""));
  EXPECT_TRUE(parser->OptionValue("files")->WasSet);
  EXPECT_EQ((Strings{"other", "y", "-f"}), parser->Arguments());
}

// Built from the program's option definitions, so any change to a key, a description or the
// allowed values changes this string; a key with a value form too long for the column puts its
// description on the next line.
TEST(ProgramOptionsTest, TheProgramsHelpText) {
  const std::string expected =
      "  TesvuDownloadConsole - for downloading tesvu5 data\n"
      "\n"
      "Help:\n"
      "  -h, --help           Show help\n"
      "  -d STR, --deployment=STR\n"
      "                       Deployment name for download\n"
      "  -i, --ignore         Dont write duplicate records to flatfiles (default=false\n"
      "  -l STR, --loglevel=STR\n"
      "                       Log level severity: FATAL | WARNING | INFO |\n"
      "                       DEBUG [can be: `FATAL', `WARNING', `INFO',\n"
      "                       `DEBUG']\n"
      "  -v, --version        Report version and exit\n"
      "  -f, --files          Output records to files\n"
      "  --nosql              No output of records to sqlite database\n"
      "  --sql                Output of records to sqlite database (Default)";
  EXPECT_EQ(expected, MakeProgramOptionParser()->HelpText("Help"));
}

// ShowHelp writes HelpText followed by a single newline to stdout.
TEST(ProgramOptionsTest, ShowHelpPrintsTheHelpTextAsOneLine) {
  auto parser = MakeProgramOptionParser();
  ::testing::internal::CaptureStdout();
  parser->ShowHelp("Help");
  EXPECT_EQ(parser->HelpText("Help") + "\n", ::testing::internal::GetCapturedStdout());
}

// A parse that sets deployment, files and loglevel must leave the help text exactly as it was.
TEST(ProgramOptionsTest, ParsingChangesNoHelpText) {
  auto parser = MakeProgramOptionParser();
  const std::string before = parser->HelpText("Help");
  parser->Parse({"prog", "-d", "x", "-f", "-l", "INFO"}, true);
  EXPECT_EQ(before, parser->HelpText("Help"));
}

// Values read back as given: loglevel keeps "info" in lower case.
TEST(ProgramOptionsTest, TheRunReadsDeploymentLogLevelAndVersion) {
  auto parser = MakeProgramOptionParser();
  parser->Parse({"prog", "-d", "Alpha", "-l", "info", "--no-version"}, true);
  EXPECT_EQ("Alpha", parser->StringValue("deployment", ""));
  EXPECT_EQ("info", parser->StringValue("loglevel", ""));
  // "--no-version" sets version to false yet still counts as set.
  EXPECT_FALSE(parser->BooleanValue("version", false));
  EXPECT_TRUE(parser->OptionValue("version")->WasSet);
}

}  // namespace
