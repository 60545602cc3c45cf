/*
 * Tests how OptionParser registers and finds options, its static helpers KeyWithDashes and
 * ExpandArgs, its default app name, and the validation that Parse runs. Every parser starts with a
 * help option under h and help and reserves ?, so added options must avoid those keys. Validation
 * failures leave Parse as OptionInvalidKeyValueException or OptionMissingKeyException, naming the
 * option by its long key or, when it has none, by its short key.
 */
#include "options/OptionParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/Option.h"
#include "options/OptionParserException.h"
#include "platform/Console.h"
#include "support/Joined.h"

namespace {

using Strings = std::vector<std::string>;

using testsupport::Joined;

// --- Adding and finding options ----------------------------------------------------------------------------

struct AddCase {
  std::string shortKey, longKey;
  std::string error;  // empty when accepted
};

// Each case uses a fresh parser, so the only taken keys are those of the help option; because the
// long-key check ignores case, HELP clashes too.
TEST(OptionParserTest, AddOptionRefusesTakenKeysAndTheQuestionMark) {
  // The messages show the order of the checks: a taken short key first, then a taken long key,
  // then the reserved ?; the pair ? and help is therefore refused for help.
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
      // Only the accepted H/hold case reaches this point, and OptionValue finds it by its short
      // key and by its long key in upper case.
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
  // The help text is compared before and after to show that the refused options left no trace;
  // adding x afterwards would throw if a refusal had kept its short key.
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
  // Keys are matched as given, with no trimming, no dash stripping and no prefix matching, and the
  // short key h is case-sensitive.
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
  // Lookup, the negated --NO- form and the duplicate check in AddOption all use the same
  // case-blind comparison.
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
  // Surrounding spaces are trimmed, a blank key gives an empty result, keys already dashed pass
  // through, and one character counts as a short key even when it takes two bytes.
  for (const auto& [key, expected] : cases) EXPECT_EQ(expected, OptionParser::KeyWithDashes(key)) << key;
}

TEST(OptionParserTest, AnEmptyAppNameGivesTheExecutablesName) {
  const Strings saved = platform::System::Arguments();
  // SetArguments replaces the process argument list that the constructor reads; the saved list is
  // restored at the end.
  platform::System::SetArguments({"/opt/tools/bin/extractor", "-d", "x"});
  // With an empty name the constructor takes the last path part of the first argument, and with no
  // arguments at all it uses a fixed name.
  EXPECT_EQ("extractor", OptionParser("", "desc").AppName);
  EXPECT_EQ("Given", OptionParser("Given", "").AppName);
  platform::System::SetArguments({});
  EXPECT_EQ("tesvu5extract", OptionParser("", "").AppName);
  platform::System::SetArguments(saved);
}

// --- Argument expansion ------------------------------------------------------------------------------------

TEST(OptionParserTest, ExpandArgsSplitsClustersOfShortKeys) {
  // Only single-dash arguments are split, one character at a time; an = after a key ends the split
  // and stays with that key, so -abc=5 gives -a, -b, -c=5. A dash inside a cluster becomes its own
  // --, and digits split like letters. Arguments that are only dashes, arguments that start with
  // --, empty arguments and everything after a bare -- pass unchanged.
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

TEST(OptionParserTest, WithoutSkipFirstTheFirstArgumentIsParsed) {
  OptionParser parser("app", "");
  parser.Parse({"/usr/bin/app"}, false);
  // With skipFirst false the program path is not dropped, and since it is not a key it lands in
  // Extra.
  EXPECT_EQ(Strings{"/usr/bin/app"}, parser.Extra);

  OptionParser flags("app", "");
  flags.Parse({"-h"}, false);
  EXPECT_TRUE(flags.HelpRequested());
}

const std::string kInvalid = "OptionInvalidKeyValueException";
const std::string kMissing = "OptionMissingKeyException";

// --- The validation pass -----------------------------------------------------------------------------------

TEST(OptionParserTest, ValidationNamesTheOptionByItsLongKeyOrItsShortKey) {
  struct ValidationCase {
    Strings args;
    std::string exceptionClass, message;
  };
  // Here 2.5 passes count's bounds of 1 to 10, n's 0 is under 0.5, and n has no long key, so it is
  // named -n. An empty --input counts as missing, 9 exceeds arr's maximum of 5, and an array's
  // message lists every value, a parsed date shown in full.
  const std::vector<ValidationCase> cases = {
      {{"--count=50"}, kInvalid, "Invalid key value: --count (key value is invalid '50')"},
      {{"-c", "2.5", "-n", "0"}, kInvalid, "Invalid key value: -n (key value is invalid '0')"},
      {{"-c", "0"}, kInvalid, "Invalid key value: --count (key value is invalid '0')"},
      {{"-c", "3", "--input="}, kMissing, "Missing option: --input"},
      {{"-c", "3", "-t", "soon", "--input", "/"},
       kInvalid,
       "Invalid key value: --when (key value is invalid 'soon')"},
      {{"-c", "3", "-n", "5", "--input", "/"}, "", ""},
      // An array option shows all its values, as compact JSON.
      {{"-c", "3", "--input", "/", "-a", "1", "-a", "9"},
       kInvalid,
       "Invalid key value: --arr (key value is invalid '[1,9]')"},
      {{"-c", "3", "--input", "/", "-w", "2024-01-02", "--dates=soon"},
       kInvalid,
       "Invalid key value: --dates (key value is invalid '[\"2024-01-02 00:00:00\",\"soon\"]')"},
      {{"-c", "3", "--input", "/", "-a", "5", "-a", "-1", "-w", "2024-01-02"}, "", ""},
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
    auto arr = std::make_shared<Option>("a", "arr", "", Option::IntegerType);
    arr->IsArray = true;
    arr->MaximumNumber = 5;
    parser.AddOption(arr);
    auto dates = std::make_shared<Option>("w", "dates", "", Option::DateType);
    dates->IsArray = true;
    dates->IsValidDateRequired = true;
    parser.AddOption(dates);

    std::string raisedClass, raisedMessage;
    try {
      // skipFirst is false, so every listed argument counts; a clean run leaves both strings
      // empty, which is what the passing cases expect.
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
