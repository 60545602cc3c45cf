#include "options/OptionParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/Option.h"
#include "options/OptionParserException.h"
#include "options/ProgramOptions.h"
#include "platform/Console.h"

namespace {

using Strings = std::vector<std::string>;

std::string Joined(const Strings& list) {
  std::string text;
  for (const auto& item : list) text += "[" + item + "]";
  return text;
}

// --- Adding and finding options ----------------------------------------------------------------------------

struct AddCase {
  std::string shortKey, longKey;
  std::string error;  // empty when accepted
};

TEST(OptionParserTest, AddOptionRefusesTakenKeysAndTheQuestionMark) {
  const std::vector<AddCase> cases = {
      {"h", "", "You can't add the same short key more than once: h"},
      {"", "HELP", "You can't add the same long key more than once: HELP"},
      {"h", "help", "You can't add the same short key more than once: h"},
      {"?", "", "You can't add the key \"?\" This means \"help\" and has already been added for you"},
      {"?", "help", "You can't add the same long key more than once: help"},
      {"H", "hold", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortKey + "/" + c.longKey);
    OptionParser parser("app", "");
    const auto option = std::make_shared<Option>(c.shortKey, c.longKey, "", Option::BooleanType);
    try {
      parser.AddOption(option);
      EXPECT_EQ("", c.error) << "accepted";
      EXPECT_EQ(option, parser.OptionValue("H"));
      EXPECT_EQ(option, parser.OptionValue("HOLD"));
      EXPECT_NE(option, parser.OptionValue("h"));
    } catch (const OptionParserException& e) {
      EXPECT_STREQ("OptionParserException", e.ClassName());
      EXPECT_EQ(1, e.ErrorNumber);
      EXPECT_EQ(c.error, e.Message);
      // Nothing of the refused option was stored.
      EXPECT_NE(option, parser.OptionValue(c.shortKey));
      EXPECT_NE(option, parser.OptionValue(c.longKey));
    }
  }
}

TEST(OptionParserTest, ARefusedOptionLeavesTheHelpTextUnchanged) {
  OptionParser parser("app", "");
  const std::string before = parser.HelpText("Help");
  EXPECT_THROW(parser.AddOption(std::make_shared<Option>("x", "HELP", "", Option::StringType)),
               OptionParserException);
  EXPECT_THROW(parser.AddOption(std::make_shared<Option>("?", "what", "", Option::StringType)),
               OptionParserException);
  EXPECT_EQ(before, parser.HelpText("Help"));
  // The short key x of the refused option is still free.
  parser.AddOption(std::make_shared<Option>("x", "", "", Option::StringType));
}

TEST(OptionParserTest, OptionValueMatchesLongKeysBlindAndShortKeysExactly) {
  OptionParser parser("app", "");
  const auto help = parser.OptionValue("help");
  ASSERT_NE(nullptr, help);
  EXPECT_EQ("h", help->ShortKey);
  EXPECT_EQ(help, parser.OptionValue("HELP"));
  EXPECT_EQ(help, parser.OptionValue("Help"));
  EXPECT_EQ(help, parser.OptionValue("h"));
  for (const std::string key : {"H", "-h", "--help", "", " help", "hel"}) {
    EXPECT_EQ(nullptr, parser.OptionValue(key)) << key;
  }

  const auto accent = std::make_shared<Option>("\xC3\xA9", "", "", Option::BooleanType);
  parser.AddOption(accent);
  EXPECT_EQ(accent, parser.OptionValue("\xC3\xA9"));
  EXPECT_EQ(nullptr, parser.OptionValue("\xC3\x89"));  // the upper-case letter is another short key

  // Long keys ignore case beyond A to Z: --ÉCLAIR, and its negated form, name éclair.
  const auto flash = std::make_shared<Option>("", "\u00E9clair", "", Option::BooleanType);
  parser.AddOption(flash);
  EXPECT_EQ(flash, parser.OptionValue("\u00C9CLAIR"));
  parser.Parse({"--NO-\u00C9CLAIR"}, false);
  EXPECT_TRUE(flash->WasSet);
  EXPECT_FALSE(flash->Value.ToBoolean());
  EXPECT_THROW(parser.AddOption(std::make_shared<Option>("", "\u00C9Clair", "", Option::StringType)),
               OptionParserException);
}

TEST(OptionParserTest, KeyWithDashesGivesTheCommandLineForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"x", "-x"},
      {"files", "--files"},
      {" files ", "--files"},
      {"-x", "-x"},
      {"--files", "--files"},
      {"\xC3\xA9", "-\xC3\xA9"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(expected, OptionParser::KeyWithDashes(key)) << key;
}

TEST(OptionParserTest, AnEmptyAppNameGivesTheExecutablesName) {
  const Strings saved = platform::System::Arguments();
  platform::System::SetArguments({"/opt/tools/bin/extractor", "-d", "x"});
  EXPECT_EQ("extractor", OptionParser("", "desc").AppName);
  EXPECT_EQ("Given", OptionParser("Given", "").AppName);
  platform::System::SetArguments({});
  EXPECT_EQ("tesvu5extract", OptionParser("", "").AppName);
  platform::System::SetArguments(saved);
}

// --- Argument expansion ------------------------------------------------------------------------------------

TEST(OptionParserTest, ExpandArgsSplitsClustersOfShortKeys) {
  const std::vector<std::pair<Strings, Strings>> cases = {
      {{"-abc"}, {"-a", "-b", "-c"}},
      {{"-abc=5"}, {"-a", "-b", "-c=5"}},
      {{"-ab=x=y"}, {"-a", "-b=x=y"}},
      {{"-a=5"}, {"-a=5"}},
      {{"-=5"}, {"-=", "-5"}},
      {{"-10"}, {"-1", "-0"}},
      {{"-a-b"}, {"-a", "--", "-b"}},
      {{"--files=no", "-", "-a", ""}, {"--files=no", "-", "-a", ""}},
      {{"--", "-abc"}, {"--", "-abc"}},
      {{"x", "--", "-ab", "--", "-cd"}, {"x", "--", "-ab", "--", "-cd"}},
      {{"-ab", "plain", "-cd"}, {"-a", "-b", "plain", "-c", "-d"}},
      {{"-\xC3\xA9"}, {"-\xC3\xA9"}},                           // a dash and one two-byte character
      {{"-a\xC3\xA9=\xC3\xA9"}, {"-a", "-\xC3\xA9=\xC3\xA9"}},  // characters, not bytes
      {{}, {}},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(expected, OptionParser::ExpandArgs(args)) << Joined(args);
  }
}

// --- Parsing the program's command line --------------------------------------------------------------------

struct ParseCase {
  Strings args;  // after the program's path
  std::optional<std::string> deployment;
  std::optional<bool> files, sql, nosql;
  bool help;
  Strings extras;
  std::string exceptionClass;  // empty when Parse returns
  std::string message;
};

const std::string kUnrecognized = "OptionUnrecognizedKeyException";
const std::string kInvalid = "OptionInvalidKeyValueException";
const std::string kMissing = "OptionMissingKeyException";
const std::nullopt_t unset = std::nullopt;

void ExpectBoolean(const OptionParser& parser, const std::string& key, std::optional<bool> expected) {
  const auto option = parser.OptionValue(key);
  ASSERT_NE(nullptr, option);
  EXPECT_EQ(expected.has_value(), option->WasSet) << key;
  if (expected && option->WasSet) {
    EXPECT_EQ(*expected, option->Value.ToBoolean()) << key;
  }
}

TEST(OptionParserTest, ParseTheProgramsCommandLine) {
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
    auto parser = MakeProgramParser();
    Strings args{"/usr/local/bin/tesvu5extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string raisedClass, raisedMessage;
    try {
      parser->Parse(args, true);
    } catch (const OptionParserException& e) {
      raisedClass = e.ClassName();
      raisedMessage = e.Message;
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
    EXPECT_EQ(c.help, parser->HelpRequested());
    EXPECT_EQ(c.extras, parser->Extra);
    EXPECT_EQ(args, parser->Arguments());
  }
}

TEST(OptionParserTest, ExtrasAreTestedBeforeTheOptions) {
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
    auto parser = MakeProgramParser();
    parser->ExtrasRequired = 2;
    try {
      parser->Parse(c.args, true);
      EXPECT_EQ("", c.message);
    } catch (const OptionParserException& e) {
      EXPECT_EQ(c.message, e.Message);
      if (c.message == "Insufficient extras specified") {
        EXPECT_STREQ("OptionParserException", e.ClassName());
      }
    }
  }
}

TEST(OptionParserTest, WithoutSkipFirstTheFirstArgumentIsParsed) {
  OptionParser parser("app", "");
  parser.Parse({"/usr/bin/app"}, false);
  EXPECT_EQ(Strings{"/usr/bin/app"}, parser.Extra);

  OptionParser flags("app", "");
  flags.Parse({"-h"}, false);
  EXPECT_TRUE(flags.HelpRequested());
}

TEST(OptionParserTest, ASecondParseAddsToTheFirst) {
  auto parser = MakeProgramParser();
  parser->Parse({"prog", "-d", "alpha", "x"}, true);
  parser->Parse({"other", "y", "-f"}, true);
  EXPECT_EQ((Strings{"x", "y"}), parser->Extra);
  EXPECT_EQ("alpha", parser->StringValue("d", ""));
  EXPECT_TRUE(parser->OptionValue("files")->WasSet);
  EXPECT_EQ((Strings{"other", "y", "-f"}), parser->Arguments());
}

// --- The validation pass -----------------------------------------------------------------------------------

TEST(OptionParserTest, ValidationNamesTheOptionByItsLongKeyOrItsShortKey) {
  struct ValidationCase {
    Strings args;
    std::string exceptionClass, message;
  };
  const std::vector<ValidationCase> cases = {
      {{"--count=50"}, kInvalid, "Invalid key value: --count (key value is invalid '50')"},
      {{"-c", "2.5", "-n", "0"}, kInvalid, "Invalid key value: -n (key value is invalid '0')"},
      {{"-c", "0"}, kInvalid, "Invalid key value: --count (key value is invalid '0')"},
      {{"-c", "3", "--input="}, kMissing, "Missing option: --input"},
      {{"-c", "3", "-t", "soon", "--input", "/"},
       kInvalid,
       "Invalid key value: --when (key value is invalid 'soon')"},
      {{"-c", "3", "-n", "5", "--input", "/"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    OptionParser parser("app", "");
    auto count = std::make_shared<Option>("c", "count", "", Option::IntegerType);
    count->MinimumNumber = 1;
    count->MaximumNumber = 10;
    parser.AddOption(count);
    auto number = std::make_shared<Option>("n", "", "", Option::DoubleType);
    number->MinimumNumber = 0.5;
    parser.AddOption(number);
    auto input = std::make_shared<Option>("", "input", "", Option::FileType);
    input->IsRequired = true;
    input->IsReadableRequired = true;
    parser.AddOption(input);
    auto when = std::make_shared<Option>("t", "when", "", Option::DateType);
    when->IsValidDateRequired = true;
    parser.AddOption(when);

    std::string raisedClass, raisedMessage;
    try {
      parser.Parse(c.args, false);
    } catch (const OptionParserException& e) {
      raisedClass = e.ClassName();
      raisedMessage = e.Message;
    }
    EXPECT_EQ(c.exceptionClass, raisedClass);
    EXPECT_EQ(c.message, raisedMessage);
  }
}

}  // namespace
