/*
 * Tests Option on its own: the constructor's key checks, HandleValue's conversion of text into a
 * typed Value, the allowed and disallowed value lists, HelpDescription, and IsValid's required,
 * bound, date and file-access checks. It ends with the path resolution of
 * OptionParser::GetRelativeFolderItem. HandleValue marks the option set and stores the converted
 * value, appending to an array when IsArray is true and replacing the earlier value otherwise;
 * IsValid then reads that stored Value. Helper classes provide a temporary folder, a controlled
 * HOME and a temporary working directory, and each removes or restores what it changed.
 */
#include "options/Option.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "options/OptionParserException.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace {

// --- Constructor -------------------------------------------------------------------------------------------

struct ConstructorCase {
  std::string shortKey, longKey, description;
  std::string expectShort, expectLong, expectDescription;
  std::string error;  // the message of the OptionParserException, or empty when the option is made
};

TEST(OptionTest, ConstructorTrimsStripsAndChecksKeys) {
  // Leading dashes and spaces are stripped from keys, so - -x becomes x, and a key left empty
  // counts as absent, though at least one key must remain. A short key must be one character,
  // counted in characters rather than bytes, and a long key more than one, with the short key
  // checked first. Descriptions are trimmed, and the \r\n and lone \r line ends become \n.
  const std::vector<ConstructorCase> cases = {
      {"-v", "", "", "v", "", "", ""},
      {"--v", "", "", "v", "", "", ""},
      {"- -x", "", "", "x", "", "", ""},
      {"  h  ", " --help ", "Show help", "h", "help", "Show help", ""},
      {"", "---files", "x", "", "files", "x", ""},
      {"\xC3\xA9", "", "", "\xC3\xA9", "", "", ""},  // one character of two bytes
      {"", "", "d", "", "", "", "Option must specify at least one key."},
      {"-", "--", "d", "", "", "", "Option must specify at least one key."},
      {" - ", "- -", "", "", "", "", "Option must specify at least one key."},
      {"ab", "", "", "", "", "", "Short Key is optional but may only be one character: ab"},
      {"--ab", "long", "", "", "", "", "Short Key is optional but may only be one character: ab"},
      {"ab", "x", "", "", "", "", "Short Key is optional but may only be one character: ab"},
      {"", "--x", "", "", "", "", "Long Key is optional but must be more than one character: x"},
      {"a", "- x", "", "", "", "", "Long Key is optional but must be more than one character: x"},
      {"", "\xC3\xA9", "", "", "", "", "Long Key is optional but must be more than one character: \xC3\xA9"},
      {"d", "", "  first\r\nsecond\rthird\nfourth  ", "d", "", "first\nsecond\nthird\nfourth", ""},
      {"d", "", " \t ", "d", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("short '" + c.shortKey + "' long '" + c.longKey + "'");
    try {
      Option option(c.shortKey, c.longKey, c.description, Option::StringType);
      EXPECT_EQ("", c.error) << "no exception raised";
      EXPECT_EQ(c.expectShort, option.ShortKey);
      EXPECT_EQ(c.expectLong, option.LongKey);
      EXPECT_EQ(c.expectDescription, option.Description);
      EXPECT_FALSE(option.WasSet);
      EXPECT_TRUE(option.Value.IsNil());
    } catch (const OptionParserException& e) {
      EXPECT_STREQ("OptionParserException", e.ClassName());
      EXPECT_EQ(1, e.ErrorNumber);
      EXPECT_EQ(c.error, e.Message);
    }
  }
}

TEST(OptionTest, ConstructorKeepsATypeOutsideTheMembers) {
  // A type outside the enumeration is kept as given; TypeString is empty for it, and HandleValue
  // marks the option set but stores nothing.
  Option option("x", "", "", static_cast<Option::OptionType>(42));
  EXPECT_EQ(42, option.Type);
  EXPECT_EQ("", option.TypeString());
  option.HandleValue("anything");
  EXPECT_TRUE(option.WasSet);
  EXPECT_TRUE(option.Value.IsNil());
}

TEST(OptionTest, TypeStringNamesEachType) {
  const std::vector<std::pair<Option::OptionType, std::string>> cases = {
      {Option::StringType, "STR"},    {Option::IntegerType, "INTEGER"},
      {Option::DoubleType, "DOUBLE"}, {Option::DateType, "DATE"},
      {Option::BooleanType, "BOOL"},  {Option::FileType, "FILE"},
      {Option::DirectoryType, "DIR"}, {static_cast<Option::OptionType>(-1), ""},
  };
  for (const auto& [type, word] : cases) EXPECT_EQ(word, Option("x", "", "", type).TypeString()) << type;
}

// --- Value conversion --------------------------------------------------------------------------------------

struct ConversionCase {
  Option::OptionType type;
  std::string input;
  platform::Variant expected;
};

TEST(OptionTest, HandleValueConvertsByType) {
  const platform::Date leapDay = platform::ParseDate("2024-02-29").value();
  const platform::Date leapDayAfternoon = platform::ParseDate("2024-02-29 13:14:15").value();
  // Booleans are true for yes, on, t, y, true, 1 and the empty text, in any case, and false for
  // anything else, padded text included. Numbers take the leading numeric part or 0, and an
  // integer option keeps fractions. Dates the platform can parse become dates; other text is kept
  // as text. Strings are stored untouched, and an empty file or folder path gives nil.
  const std::vector<ConversionCase> cases = {
      {Option::BooleanType, "YES", true},
      {Option::BooleanType, "Yes", true},
      {Option::BooleanType, "On", true},
      {Option::BooleanType, "T", true},
      {Option::BooleanType, "y", true},
      {Option::BooleanType, "TRUE", true},
      {Option::BooleanType, "1", true},
      {Option::BooleanType, "", true},
      {Option::BooleanType, "No", false},
      {Option::BooleanType, "off", false},
      {Option::BooleanType, "0", false},
      {Option::BooleanType, "2", false},
      {Option::BooleanType, "false", false},
      {Option::BooleanType, "yes please", false},
      {Option::BooleanType, " yes", false},
      {Option::IntegerType, "12abc", 12.0},
      {Option::IntegerType, "abc", 0.0},
      {Option::IntegerType, "2.5", 2.5},
      {Option::IntegerType, "-7", -7.0},
      {Option::DoubleType, "-3.25", -3.25},
      {Option::DoubleType, "", 0.0},
      {Option::DateType, "2024-02-29", leapDay},
      {Option::DateType, "2024-02-29 13:14:15", leapDayAfternoon},
      {Option::DateType, "29.02.2024", std::string("29.02.2024")},
      {Option::DateType, "", std::string("")},
      {Option::StringType, "  padded value ", std::string("  padded value ")},
      {Option::StringType, "", std::string("")},
      {Option::FileType, "", platform::Variant()},
      {Option::DirectoryType, "", platform::Variant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " input '" + c.input + "'");
    Option option("x", "", "", c.type);
    option.HandleValue(c.input);
    EXPECT_TRUE(option.WasSet);
    EXPECT_TRUE(option.Value == c.expected) << "got '" << option.Value.ToText() << "'";
  }
}

TEST(OptionTest, FileAndFolderValuesBecomeItems) {
  // A file or folder path becomes a folder item even when nothing exists at the path.
  for (const auto type : {Option::FileType, Option::DirectoryType}) {
    Option option("x", "", "", type);
    option.HandleValue("/no/such/place");
    ASSERT_TRUE(option.Value.IsFolderItem());
    EXPECT_EQ("/no/such/place", option.Value.ToFolderItem()->NativePath());
  }
}

TEST(OptionTest, AnEmptyFileValueClearsAnEarlierItem) {
  Option option("x", "", "", Option::FileType);
  option.HandleValue("/tmp");
  ASSERT_TRUE(option.Value.IsFolderItem());
  // The empty path clears the stored item to nil, yet the option stays marked set.
  option.HandleValue("");
  EXPECT_TRUE(option.Value.IsNil());
  EXPECT_TRUE(option.WasSet);
}

TEST(OptionTest, ANonArrayOptionKeepsTheLastValue) {
  Option option("x", "", "", Option::StringType);
  option.HandleValue("first");
  option.HandleValue("second");
  EXPECT_EQ("second", option.Value.ToText());
}

TEST(OptionTest, AnArrayOptionCollectsEveryValueInOrder) {
  Option option("n", "", "", Option::IntegerType);
  option.IsArray = true;
  option.HandleValue("1");
  const platform::Variant afterFirst = option.Value;
  option.HandleValue("2");
  option.HandleValue("3");
  const auto values = option.Value.ToArray();
  ASSERT_NE(nullptr, values);
  EXPECT_EQ((platform::VariantArray{1.0, 2.0, 3.0}), *values);
  // The array grows in place: it is the same array as after the first value.
  EXPECT_EQ(values, afterFirst.ToArray());
}

// --- Value lists -------------------------------------------------------------------------------------------

TEST(OptionTest, AllowedValuesIgnoreCaseAndRefuseOthers) {
  Option option("l", "loglevel", "Level", Option::StringType);
  // Allowed values are compared ignoring case, but the given text is stored as typed.
  option.AddAllowedValue({"FATAL", "WARNING", "INFO", "DEBUG"});
  option.HandleValue("debug");
  EXPECT_EQ("debug", option.Value.ToText());

  // A fresh option shows that the refused values leave it unset with a nil Value.
  Option fresh("l", "loglevel", "Level", Option::StringType);
  fresh.AddAllowedValue({"FATAL", "WARNING", "INFO", "DEBUG"});
  struct Refused {
    std::string value, message;
  };
  // The comparison does not trim, so a leading space makes info refused, and an empty value is
  // refused like any other unlisted one.
  for (const auto& r : std::vector<Refused>{{"trace", "The key value is not allowed: trace"},
                                            {" info", "The key value is not allowed:  info"},
                                            {"", "The key value is not allowed: "}}) {
    try {
      fresh.HandleValue(r.value);
      ADD_FAILURE() << "accepted '" << r.value << "'";
    } catch (const OptionInvalidKeyValueException& e) {
      EXPECT_EQ(1, e.ErrorNumber);
      EXPECT_EQ(r.message, e.Message);
    }
    EXPECT_FALSE(fresh.WasSet);
    EXPECT_TRUE(fresh.Value.IsNil());
  }

  // Case beyond A to Z: the allowed value Été takes éTÉ.
  Option season("s", "season", "", Option::StringType);
  season.AddAllowedValue({"\u00C9t\u00E9"});
  season.HandleValue("\u00E9T\u00C9");
  EXPECT_EQ("\u00E9T\u00C9", season.Value.ToText());

  // A refused value leaves an earlier value in place.
  try {
    option.HandleValue("trace");
  } catch (const OptionInvalidKeyValueException&) {
  }
  EXPECT_EQ("debug", option.Value.ToText());
}

TEST(OptionTest, DisallowedValuesIgnoreCaseAndPassOthers) {
  Option option("x", "", "", Option::StringType);
  // The listed value is trimmed when it is added, which is why SECRET matches it once case is
  // ignored.
  option.AddDisallowedValue({" secret "});
  try {
    option.HandleValue("SECRET");
    ADD_FAILURE() << "accepted";
  } catch (const OptionInvalidKeyValueException& e) {
    EXPECT_EQ("The key value is dissallowed: SECRET", e.Message);
    EXPECT_EQ(1, e.ErrorNumber);
  }
  EXPECT_FALSE(option.WasSet);
  option.HandleValue(" secret");  // not trimmed before the search
  EXPECT_EQ(" secret", option.Value.ToText());
}

TEST(OptionTest, ValueListsGrowAndExcludeEachOther) {
  Option allowed("x", "", "Pick", Option::StringType);
  // Added values are trimmed and appended with duplicates kept, so a appears twice in the help
  // text.
  allowed.AddAllowedValue({" a ", "b"});
  allowed.AddAllowedValue({"c", "a"});
  EXPECT_EQ("Pick [can be: `a', `b', `c', `a']", allowed.HelpDescription());
  try {
    allowed.AddDisallowedValue({"z"});
    ADD_FAILURE() << "accepted";
  } catch (const OptionParserException& e) {
    EXPECT_STREQ("OptionParserException", e.ClassName());
    EXPECT_EQ("You cannot set both disallowed values and allowed values", e.Message);
  }
  // The refused AddDisallowedValue call left the allowed list unchanged.
  EXPECT_EQ("Pick [can be: `a', `b', `c', `a']", allowed.HelpDescription());

  Option disallowed("x", "", "Pick", Option::StringType);
  disallowed.AddDisallowedValue({"z"});
  try {
    disallowed.AddAllowedValue({"a"});
    ADD_FAILURE() << "accepted";
  } catch (const OptionParserException& e) {
    EXPECT_STREQ("OptionParserException", e.ClassName());
    EXPECT_EQ("You cannot set both allowed values and disallowed values", e.Message);
  }
  EXPECT_EQ("Pick [may not be: `z']", disallowed.HelpDescription());
  disallowed.HandleValue("a");  // the refused call added nothing to the allowed values
  EXPECT_EQ("a", disallowed.Value.ToText());
}

TEST(OptionTest, HelpDescriptionFramesTheValueLists) {
  Option plain("x", "", "Just text", Option::StringType);
  EXPECT_EQ("Just text", plain.HelpDescription());

  Option noDescription("x", "", "", Option::StringType);
  noDescription.AddAllowedValue({"one", "two"});
  // The list follows the description after a space even when the description is empty, with each
  // value between a backquote and a quote and the values separated by commas.
  EXPECT_EQ(" [can be: `one', `two']", noDescription.HelpDescription());

  Option forbidden("x", "", "Name", Option::StringType);
  forbidden.AddDisallowedValue({"root"});
  EXPECT_EQ("Name [may not be: `root']", forbidden.HelpDescription());
}

// --- Validation --------------------------------------------------------------------------------------------

struct ValidityCase {
  std::string name;
  Option::OptionType type;
  double minimum, maximum;
  std::vector<std::string> values;  // handled in order; none means not given
  bool required;
  bool valid;
};

TEST(OptionTest, IsValidAppliesRequiredAndBounds) {
  // -32768 stands for no bound, as the case names show: a bound with that value is not applied.
  const double none = -32768.0;
  // Bounds are inclusive and apply only to number options that were given; a required option fails
  // only when never given, so an empty string or a false boolean still passes.
  const std::vector<ValidityCase> cases = {
      {"lower bound inclusive", Option::IntegerType, 1, 10, {"1"}, false, true},
      {"upper bound inclusive", Option::IntegerType, 1, 10, {"10"}, false, true},
      {"below the lower bound", Option::DoubleType, 1, 10, {"0.5"}, false, false},
      {"above the upper bound", Option::DoubleType, 1, 10, {"10.5"}, false, false},
      {"fraction kept by an integer option", Option::IntegerType, 1, 10, {"10.5"}, false, false},
      {"no lower bound", Option::IntegerType, none, 10, {"-99999"}, false, true},
      {"no upper bound", Option::IntegerType, 1, none, {"99999"}, false, true},
      {"-32768 can not be a bound", Option::IntegerType, none, none, {"-40000"}, false, true},
      {"not given, bounds ignored", Option::IntegerType, 5, 6, {}, false, true},
      {"bounds apply to numbers only", Option::StringType, 5, 6, {"100"}, false, true},
      {"the last value counts", Option::IntegerType, 1, 10, {"50", "5"}, false, true},
      {"required and not given", Option::StringType, none, none, {}, true, false},
      {"required and given", Option::StringType, none, none, {""}, true, true},
      {"required boolean given false", Option::BooleanType, none, none, {"No"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Option option("x", "", "", c.type);
    option.MinimumNumber = c.minimum;
    option.MaximumNumber = c.maximum;
    option.IsRequired = c.required;
    // The values are handled in order, so when there are several, the last stored value is the one
    // checked.
    for (const auto& value : c.values) option.HandleValue(value);
    EXPECT_EQ(c.valid, option.IsValid());
  }
}

TEST(OptionTest, IsValidChecksDatesOnlyWhenAsked) {
  Option text("x", "", "", Option::DateType);
  // someday is kept as text, which IsValid accepts until IsValidDateRequired is set; the later
  // date that parses replaces it.
  text.HandleValue("someday");
  EXPECT_TRUE(text.IsValid());
  text.IsValidDateRequired = true;
  EXPECT_FALSE(text.IsValid());
  text.HandleValue("2023-12-31");
  EXPECT_TRUE(text.IsValid());
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX with a unique suffix, creates the directory and writes
    // the name back into pattern.
    std::string pattern = ::testing::TempDir() + "optionsXXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The destructor removes the folder and its contents with a shell command and reports a
    // failure instead of throwing.
    std::string command = "rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(OptionTest, IsValidChecksFileAccessOnlyWhenAsked) {
  TempFolder folder;
  const std::string file = folder.path() + "/data.txt";
  // The temporary stream writes one character and closes at the end of the statement, so the file
  // exists before the checks.
  std::ofstream(file) << "x";

  Option given("x", "", "", Option::FileType);
  given.HandleValue(file);
  given.IsReadableRequired = true;
  given.IsWriteableRequired = true;
  EXPECT_TRUE(given.IsValid());

  Option empty("x", "", "", Option::FileType);
  empty.HandleValue("");
  // An empty path leaves Value nil, which passes until a read or a write requirement is set;
  // either requirement alone then fails.
  EXPECT_TRUE(empty.IsValid());
  empty.IsReadableRequired = true;
  EXPECT_FALSE(empty.IsValid());
  empty.IsReadableRequired = false;
  empty.IsWriteableRequired = true;
  EXPECT_FALSE(empty.IsValid());
}

TEST(OptionTest, IsValidChecksEveryValueOfAnArrayOption) {
  Option option("n", "", "", Option::IntegerType);
  option.IsArray = true;
  option.MinimumNumber = 1;
  option.MaximumNumber = 10;
  option.HandleValue("1");
  option.HandleValue("10");
  // Each element is checked against the bounds: 1 and 10 pass at the edges, and adding 11 makes
  // the whole option invalid.
  EXPECT_TRUE(option.IsValid());
  option.HandleValue("11");
  EXPECT_FALSE(option.IsValid());

  Option dates("t", "", "", Option::DateType);
  dates.IsArray = true;
  dates.IsValidDateRequired = true;
  dates.HandleValue("2020-01-01");
  EXPECT_TRUE(dates.IsValid());
  // One date among the values that does not parse is enough to fail.
  dates.HandleValue("later");
  EXPECT_FALSE(dates.IsValid());
}

// --- GetRelativeFolderItem ---------------------------------------------------------------------------------

TEST(GetRelativeFolderItemTest, ResolvesAgainstTheBaseFolder) {
  // Relative paths are joined to the base and then resolved: . is dropped, .. removes one part and
  // stops at the root, repeated and trailing slashes collapse, and a tilde that is not followed by
  // a slash at the start is an ordinary character. For example, a/./b/../c under /w goes to a,
  // then b, back to a, then c, giving /w/a/c.
  const auto base = platform::FolderItem::Make("/w", platform::FolderItem::PathPOSIX);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/./b/../c", "/w/a/c"}, {"../../../..", "/"}, {"..", "/"},         {".", "/w"},
      {"../x", "/x"},           {"a//b/", "/w/a/b"},  {"~x/y", "/w/~x/y"}, {"a/~/b", "/w/a/~/b"},
  };
  for (const auto& [path, expected] : cases) {
    const auto item = OptionParser::GetRelativeFolderItem(path, base);
    ASSERT_NE(nullptr, item) << path;
    EXPECT_EQ(expected, item->NativePath()) << path;
  }
}

TEST(GetRelativeFolderItemTest, HandsAbsolutePathsToThePlatformUnchanged) {
  for (const std::string path : {"/tmp/../x", "/a/./b", "/"}) {
    const auto item = OptionParser::GetRelativeFolderItem(path, nullptr);
    ASSERT_NE(nullptr, item);
    // Absolute paths ignore the base, which may be null, and give exactly what a plain platform
    // FolderItem makes of the same text.
    EXPECT_EQ(platform::FolderItem(path, platform::FolderItem::PathPOSIX).NativePath(), item->NativePath());
  }
}

// Sets HOME for one test and puts the old value back.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv gives null when HOME is unset; saved_ then stays empty, so TearDown unsets HOME again
    // instead of setting it.
    if (const char* home = getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(HomeTest, TildeSlashMeansTheHomeFolder) {
  const auto base = platform::FolderItem::Make("/w", platform::FolderItem::PathPOSIX);
  setenv("HOME", "/home/tester", 1);
  // A leading ~/ is replaced by HOME and the rest is kept as written, .. included, unlike relative
  // paths joined to the base.
  EXPECT_EQ("/home/tester/data", OptionParser::GetRelativeFolderItem("~/data", base)->NativePath());
  EXPECT_EQ("/home/tester/a/../b", OptionParser::GetRelativeFolderItem("~/a/../b", base)->NativePath());
  // ~data has no slash after the tilde, so it is an ordinary relative path under the base.
  EXPECT_EQ("/w/~data", OptionParser::GetRelativeFolderItem("~data", base)->NativePath());

  // Without a home folder the tilde is an ordinary character.
  unsetenv("HOME");
  EXPECT_EQ("/w/~/data", OptionParser::GetRelativeFolderItem("~/data", base)->NativePath());
}

// Runs the body in a fresh temporary working directory and restores the old one.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory is saved first so that TearDown can return to it; the ASSERTs stop SetUp
    // if any call fails.
    ASSERT_NE(nullptr, getcwd(previous_, sizeof previous_));
    ASSERT_EQ(0, chdir(folder_.path().c_str()));
    char resolved[PATH_MAX];
    // The working directory is read back after chdir because getcwd gives the resolved form, which
    // the expected paths must match and which can differ from the temporary path's text.
    ASSERT_NE(nullptr, getcwd(resolved, sizeof resolved));
    cwd_ = resolved;
  }
  void TearDown() override { EXPECT_EQ(0, chdir(previous_)); }

  TempFolder folder_;
  char previous_[PATH_MAX] = {};
  std::string cwd_;
};

TEST_F(WorkingDirectoryTest, RelativePathsResolveAgainstTheWorkingDirectory) {
  // With a null base, relative paths resolve against the working directory, with . and ..
  // collapsed.
  const auto item = OptionParser::GetRelativeFolderItem("a/./b/../c", nullptr);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(cwd_ + "/a/c", item->NativePath());

  Option option("f", "file", "", Option::FileType);
  // HandleValue on a file option resolves a relative path in the same way, against the working
  // directory.
  option.HandleValue("data.bin");
  ASSERT_TRUE(option.Value.IsFolderItem());
  EXPECT_EQ(cwd_ + "/data.bin", option.Value.ToFolderItem()->NativePath());
}

}  // namespace
