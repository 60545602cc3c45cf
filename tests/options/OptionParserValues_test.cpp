/*
 * Tests the typed getters of OptionParser after Parse. Each getter looks up an option by its short
 * or long key and returns the caller's default when the key is unknown or parsing did not set the
 * option; otherwise it converts the stored Value. A shared fixture registers one option of each
 * type plus an integer array, and each test parses its own argument list before reading.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "options/Option.h"
#include "options/OptionParser.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/RuntimeException.h"

namespace {

using Strings = std::vector<std::string>;

// A parser with one option of every kind the getters read.
class OptionParserValuesTest : public ::testing::Test {
 protected:
  // The keys are chosen for lookup cases: n has no long key, 5 is a digit short key read through
  // IntegerValue(5, ...), and a is the only array option.
  OptionParserValuesTest() : parser("app", "") {
    parser.AddOption(std::make_shared<Option>("d", "deployment", "", Option::StringType));
    parser.AddOption(std::make_shared<Option>("f", "files", "", Option::BooleanType));
    parser.AddOption(std::make_shared<Option>("c", "count", "", Option::IntegerType));
    parser.AddOption(std::make_shared<Option>("n", "", "", Option::IntegerType));
    parser.AddOption(std::make_shared<Option>("r", "ratio", "", Option::DoubleType));
    parser.AddOption(std::make_shared<Option>("t", "when", "", Option::DateType));
    parser.AddOption(std::make_shared<Option>("i", "input", "", Option::FileType));
    parser.AddOption(std::make_shared<Option>("5", "", "", Option::IntegerType));
    auto list = std::make_shared<Option>("a", "all", "", Option::IntegerType);
    list->IsArray = true;
    parser.AddOption(list);
  }

  OptionParser parser;
};

TEST_F(OptionParserValuesTest, StringValueFindsBothKeysAndFallsBackToTheDefault) {
  parser.Parse({"prog", "-d", "alpha"}, true);
  EXPECT_EQ("alpha", parser.StringValue("d", "none"));
  EXPECT_EQ("alpha", parser.StringValue("deployment", "none"));
  // Long keys match whatever their case, so DEPLOYMENT finds the option, while the short key D is
  // not d.
  EXPECT_EQ("alpha", parser.StringValue("DEPLOYMENT", "none"));
  EXPECT_EQ("none", parser.StringValue("D", "none"));
  EXPECT_EQ("none", parser.StringValue("bogus", "none"));
  EXPECT_EQ("none", parser.StringValue("", "none"));
  EXPECT_EQ("none", parser.StringValue("count", "none"));
}

TEST_F(OptionParserValuesTest, StringValueIgnoresAValueThatParsingDidNotSet) {
  // A Value written by hand, without parsing setting the option, is not returned; the default
  // comes back instead.
  parser.OptionValue("deployment")->Value = std::string("planted");
  parser.Parse({"prog"}, true);
  EXPECT_EQ("default", parser.StringValue("deployment", "default"));
}

TEST_F(OptionParserValuesTest, AnEmptyFileValueGivesTheDefaults) {
  // --input= gives the file option an empty value, so the option counts as set but its Value is
  // nil, and both the string and the file getter fall back to their defaults.
  parser.Parse({"prog", "--input="}, true);
  EXPECT_TRUE(parser.OptionValue("input")->WasSet);
  EXPECT_EQ("default", parser.StringValue("input", "default"));
  const auto fallback = platform::FolderItem::Make("/fallback");
  EXPECT_EQ(fallback, parser.FileValue("input", fallback));
}

TEST_F(OptionParserValuesTest, FileValueGivesTheItem) {
  parser.Parse({"prog", "-i", "/var/data"}, true);
  const auto item = parser.FileValue("i", nullptr);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ("/var/data", item->NativePath());
  EXPECT_EQ("/var/data", parser.StringValue("input", ""));
}

TEST_F(OptionParserValuesTest, BooleanValueReadsTheValueNotThePresence) {
  // Before parsing the option is unset and the default true comes back; --no-files then stores
  // false, which the getter reports instead of the mere fact that the option was given.
  EXPECT_TRUE(parser.BooleanValue("files", true));
  parser.Parse({"prog", "--no-files"}, true);
  EXPECT_FALSE(parser.BooleanValue("files", true));
  EXPECT_FALSE(parser.BooleanValue("f", true));

  OptionParser given("app", "");
  given.AddOption(std::make_shared<Option>("f", "files", "", Option::BooleanType));
  given.Parse({"prog", "-f"}, true);
  EXPECT_TRUE(given.BooleanValue("files", false));
}

TEST_F(OptionParserValuesTest, NumberGettersConvertOrFallBack) {
  EXPECT_EQ(42, parser.IntegerValue("count", 42));
  EXPECT_DOUBLE_EQ(1.5, parser.DoubleValue("ratio", 1.5));
  parser.Parse({"prog", "-c", "7", "--ratio=0.25", "-5", "9"}, true);
  EXPECT_EQ(7, parser.IntegerValue("count", 42));
  EXPECT_EQ(7, parser.IntegerValue("c", 42));
  EXPECT_DOUBLE_EQ(0.25, parser.DoubleValue("ratio", 1.5));
  // IntegerValue and DoubleValue read the same stored number, so count's 7 reads as 7.0.
  EXPECT_DOUBLE_EQ(7.0, parser.DoubleValue("count", 1.5));
  // A number as key is looked up as its decimal text.
  EXPECT_EQ(9, parser.IntegerValue(5, 0));
  // Getters read whatever the option holds, whatever its declared type.
  parser.Parse({"prog", "-d", "12abc"}, true);
  // The string option stores 12abc as text, and IntegerValue reads its leading digits, giving 12.
  EXPECT_EQ(12, parser.IntegerValue("deployment", 0));
}

TEST_F(OptionParserValuesTest, ValueFallsBackToTheFirstCharactersShortKey) {
  parser.Parse({"prog", "-n", "3"}, true);
  // "nx" is no key, but its first character is the short key n.
  EXPECT_EQ(3, parser.IntegerValue("nx", 0));
  // number is no key either, so its first character n supplies the parsed 3, returned as 3.0.
  EXPECT_DOUBLE_EQ(3.0, parser.DoubleValue("number", 0.0));
  EXPECT_EQ(nullptr, parser.OptionValue("nx"));
  EXPECT_EQ("none", parser.StringValue("nx", "none"));
  // An empty key has no first character and zz starts with no short key, so both calls give the
  // default.
  EXPECT_EQ(0, parser.IntegerValue("", 0));
  EXPECT_EQ(-1, parser.IntegerValue("zz", -1));
}

TEST_F(OptionParserValuesTest, DateValueGivesTheParsedDate) {
  const platform::Date fallback = platform::ParseDate("2000-01-01").value();
  EXPECT_EQ(fallback, parser.DateValue("when", fallback));
  parser.Parse({"prog", "--when", "2021-06-30 08:09:10"}, true);
  EXPECT_EQ(platform::ParseDate("2021-06-30 08:09:10").value(), parser.DateValue("t", fallback));
}

TEST_F(OptionParserValuesTest, ArrayValueGivesEveryValueInOrder) {
  EXPECT_TRUE(parser.ArrayValue("bogus").empty());
  EXPECT_TRUE(parser.ArrayValue("all").empty());
  parser.Parse({"prog", "-a", "3", "--all=1", "-a", "2"}, true);
  // The values from -a and --all=1 join one array in argument order, each stored as a double.
  EXPECT_EQ((platform::VariantArray{3.0, 1.0, 2.0}), parser.ArrayValue("all"));
  EXPECT_EQ((platform::VariantArray{3.0, 1.0, 2.0}), parser.ArrayValue("a"));
}

TEST_F(OptionParserValuesTest, ThePlatformsConversionFailuresPassToTheCaller) {
  parser.Parse({"prog", "-d", "alpha", "-c", "1"}, true);
  // Reading a string option as a file, or a single number as an array, throws the platform's
  // TypeMismatchException, which reaches the caller uncaught.
  EXPECT_THROW(parser.FileValue("deployment", nullptr), platform::TypeMismatchException);
  EXPECT_THROW(parser.ArrayValue("count"), platform::TypeMismatchException);
}

TEST_F(OptionParserValuesTest, ArgumentsGivesACopyOfTheWholeList) {
  const Strings args{"prog", "-d", "alpha", "extra", "--", "-f"};
  parser.Parse(args, true);
  // Arguments holds the full list, including the program name, the extra word and everything after
  // --, and it returns a copy, so clearing the copy leaves the parser's list intact.
  Strings copy = parser.Arguments();
  EXPECT_EQ(args, copy);
  copy.clear();
  EXPECT_EQ(args, parser.Arguments());
}

}  // namespace
