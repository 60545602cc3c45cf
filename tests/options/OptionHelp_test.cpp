/*
 * Tests OptionParser's help output and the static layout helpers it rests on. The help-text tests
 * cover the header built from the app name and description, the key text of each option type, the
 * wrapping of descriptions under a 23-column indent, and the Notes section. The helper tests call
 * PadRight, Repeat, WrapLines and WrapTextWithIndent directly. Most entry tests build a parser
 * through ParserWith and compare only the text after the built-in -h entry, which every parser
 * carries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "options/Option.h"
#include "options/OptionParser.h"

namespace {

using Strings = std::vector<std::string>;

// Two leading blanks plus key text padded to 21 characters, as "-h, --help" padded to 21 shows;
// continuation lines of a description start here.
const std::string kIndent(23, ' ');

std::unique_ptr<OptionParser> ParserWith(const std::vector<std::shared_ptr<Option>>& options) {
  // The empty description leaves a header of the name alone, which Entries cuts away anyway.
  auto parser = std::make_unique<OptionParser>("demo", "");
  for (const auto& option : options) parser->AddOption(option);
  return parser;
}

// The help text without its header and title, to compare option entries alone.
std::string Entries(const OptionParser& parser) {
  // When the -h entry cannot be found, the whole help text is returned behind a marker, so a
  // failing comparison shows what was produced.
  const std::string text = parser.HelpText("Help");
  const std::string start = "Help:\n  -h, --help           Show help\n";
  const auto at = text.find(start);
  return at == std::string::npos ? "<no help entry> " + text : text.substr(at + start.size());
}

TEST(OptionHelpTest, HeaderForms) {
  OptionParser described("tool", "does things");
  // With a name and a description the header is indented and joined by " - "; with the name alone
  // it has no indent; with an empty AppName the header is dropped even though a description was
  // given.
  EXPECT_EQ("  tool - does things\n\nUsage:\n  -h, --help           Show help", described.HelpText("Usage"));

  OptionParser bare("tool", "");
  EXPECT_EQ("tool\n\nUsage:\n  -h, --help           Show help", bare.HelpText("Usage"));

  OptionParser nameless("tool", "ignored without a name");
  nameless.AppName = "";
  EXPECT_EQ("Usage:\n  -h, --help           Show help", nameless.HelpText("Usage"));
}

TEST(OptionHelpTest, KeyTextForms) {
  auto parser = ParserWith({
      std::make_shared<Option>("", "long-only", "Long key alone", Option::BooleanType),
      std::make_shared<Option>("s", "", "Short key alone", Option::BooleanType),
      std::make_shared<Option>("n", "", "Number", Option::IntegerType),
      std::make_shared<Option>("", "when", "Date", Option::DateType),
      std::make_shared<Option>("x", "xtra", "Typed", Option::DoubleType),
  });
  // "-x DOUBLE, --xtra=DOUBLE" is 24 characters, more than the 21-column key field, so its
  // description starts on the next line at kIndent.
  EXPECT_EQ(
      "  --long-only          Long key alone\n"
      "  -s                   Short key alone\n"
      "  -n INTEGER           Number\n"
      "  --when=DATE          Date\n"
      "  -x DOUBLE, --xtra=DOUBLE\n" +
          kIndent + "Typed",
      Entries(*parser));
}

TEST(OptionHelpTest, ADescriptionWithALineEndPutsTheKeysOnALineOfTheirOwn) {
  auto parser =
      ParserWith({std::make_shared<Option>("m", "", "First line\r\nSecond line", Option::BooleanType)});
  // The CRLF splits the description, and each part goes on its own indented line below the keys.
  EXPECT_EQ("  -m\n" + kIndent + "First line\n" + kIndent + "Second line", Entries(*parser));
}

TEST(OptionHelpTest, EmptyDescriptions) {
  auto parser = ParserWith({
      std::make_shared<Option>("e", "", "", Option::BooleanType),
      std::make_shared<Option>("w", "wide-open-key", "", Option::StringType),
  });
  // A short key with no description is still padded to 21 characters, leaving trailing blanks. An
  // overlong key is followed by a bare indent line.
  EXPECT_EQ("  -e" + std::string(19, ' ') + "\n  -w STR, --wide-open-key=STR\n" + kIndent, Entries(*parser));
}

TEST(OptionHelpTest, SeventyCharactersStayOnOneLineSeventyFiveAreWrapped) {
  // Exactly sixty characters, so with key texts of 10 and 15 the totals are 70 and 75.
  const std::string sixty = "alpha bravo charlie delta echo foxtrot golf hotel india juli";
  ASSERT_EQ(60u, sixty.size());
  auto parser = ParserWith({
      std::make_shared<Option>("a", "abcd", sixty, Option::BooleanType),       // key text of 10
      std::make_shared<Option>("b", "bcdefghij", sixty, Option::BooleanType),  // key text of 15
  });
  // The search for a break starts at the 49th character, so "hotel", which ends there, moves down.
  EXPECT_EQ("  -a, --abcd           " + sixty +
                "\n"
                "  -b, --bcdefghij      alpha bravo charlie delta echo foxtrot golf\n" +
                kIndent + "hotel india juli",
            Entries(*parser));
}

TEST(OptionHelpTest, ALongWordIsSplitAfterItsFortyNinthCharacter) {
  const std::string word(60, 'w');
  auto parser = ParserWith({std::make_shared<Option>("w", "wordwrap", word, Option::BooleanType)});
  // No blank falls within the first 49 characters, so the word is cut there: 49 plus 11 makes 60.
  EXPECT_EQ("  -w, --wordwrap       " + std::string(49, 'w') + "\n" + kIndent + std::string(11, 'w'),
            Entries(*parser));
}

TEST(OptionHelpTest, AHyphenAtTheBreakBeginsTheNextLine) {
  // The hyphen in "self-contained" is the 46th character and lies to the right of the blank at the
  // 41st, so it is the chosen break: "self" stays on the first line and "-contained" moves down.
  const std::string description = "abcdefghij abcdefghij abcdefghij abcdefg self-contained words";
  auto parser = ParserWith({std::make_shared<Option>("y", "hyphen", description, Option::BooleanType)});
  EXPECT_EQ(
      "  -y, --hyphen         abcdefghij abcdefghij abcdefghij abcdefg self\n" + kIndent + "-contained words",
      Entries(*parser));
}

TEST(OptionHelpTest, NotesAreWrappedBelowTheOptions) {
  OptionParser parser("", "");
  parser.AppName = "";
  parser.SetAdditionalHelpNotes(
      "  First paragraph of notes that is long enough to need wrapping at seventy characters wide.\r\n"
      "Second line.\n\n");
  // The setter trims outer whitespace, turns CRLF into LF and drops trailing empty lines.
  EXPECT_EQ(
      "First paragraph of notes that is long enough to need wrapping at seventy characters wide.\n"
      "Second line.",
      parser.AdditionalHelpNotes());
  // Notes are wrapped under a two-blank indent below a "Notes:" heading and end with a newline.
  EXPECT_EQ(
      "Help:\n"
      "  -h, --help           Show help\n"
      "\n"
      "Notes:\n"
      "  First paragraph of notes that is long enough to need wrapping at\n"
      "  seventy characters wide.\n"
      "  Second line.\n",
      parser.HelpText("Help"));

  // Notes of only whitespace leave no Notes section at all.
  parser.SetAdditionalHelpNotes(" \r\n\t ");
  EXPECT_EQ("Help:\n  -h, --help           Show help", parser.HelpText("Help"));
}

// --- The layout routines -----------------------------------------------------------------------------------

TEST(OptionHelpTest, PadRight) {
  struct PadCase {
    std::string text;
    int width;
    std::string pad, expected;
  };
  // Width is counted in characters, so a two-byte UTF-8 character counts once. The pad is repeated
  // and cut to fit ("ab" fills 5 as "ababa"). Text already at or past the width, an empty pad or a
  // negative width returns the text unchanged.
  const std::vector<PadCase> cases = {
      {"-h, --help", 21, " ", "-h, --help           "},
      {std::string(21, 'k'), 21, " ", std::string(21, 'k')},
      {std::string(25, 'k'), 21, " ", std::string(25, 'k')},
      {"x", 5, "ab", "xabab"},
      {"x", 6, "ab", "xababa"},
      {"\xC3\xA9", 3, ".", "\xC3\xA9.."},  // characters, not bytes
      {"x", 4, "\xC3\xA9", "x\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"x", 5, "", "x"},  // nothing to pad with
      {"x", -1, " ", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, OptionParser::PadRight(c.text, c.width, c.pad)) << c.text << "/" << c.width;
  }
}

TEST(OptionHelpTest, Repeat) {
  // A count of zero or below, or an empty pattern, gives an empty string.
  EXPECT_EQ(std::string(21, ' '), OptionParser::Repeat(" ", 21));
  EXPECT_EQ("", OptionParser::Repeat("abc", 0));
  EXPECT_EQ("", OptionParser::Repeat("abc", -3));
  EXPECT_EQ("abc", OptionParser::Repeat("abc", 1));
  EXPECT_EQ("", OptionParser::Repeat("", 1000));
  // The counts mix small odd numbers with larger ones around 1024, each compared with plain
  // appending.
  for (int count : {2, 3, 5, 7, 8, 1000, 1025}) {
    std::string expected;
    for (int i = 0; i < count; ++i) expected += "xyz";
    EXPECT_EQ(expected, OptionParser::Repeat("xyz", count)) << count;
  }
}

TEST(OptionHelpTest, WrapLinesCutsAtTheRightmostBreak) {
  struct WrapCase {
    Strings lines;
    int width;
    Strings expected;
  };
  // Trailing blanks are cut. A leading indent survives only on a line that needs no wrapping. Tabs
  // are breaks. A two-byte UTF-8 character counts once. A width of zero or below acts as one.
  const std::vector<WrapCase> cases = {
      {{}, 10, {}},
      {{"short", ""}, 10, {"short", ""}},
      {{"  kept indent  "}, 20, {"  kept indent"}},
      {{"  one two three"}, 8, {"one", "two", "three"}},
      {{"abcdefghijkl"}, 5, {"abcde", "fghij", "kl"}},
      {{"a bcdefgh"}, 4, {"a", "bcde", "fgh"}},  // a blank at position 2 is a break
      {{" abcdefgh"}, 4, {"abc", "defg", "h"}},  // one at position 1 is not: cut after the width
      {{"well-known words"}, 8, {"well", "-known", "words"}},
      {{"tab\there"}, 5, {"tab", "here"}},
      {{"\xC3\xA9\xC3\xA9\xC3\xA9 x"}, 4, {"\xC3\xA9\xC3\xA9\xC3\xA9", "x"}},
      {{"first line to cut", "second"}, 10, {"first", "line to", "cut", "second"}},
      {{"ab c"}, 0, {"a", "b", "c"}},  // treated as a width of one
      {{"xy"}, -5, {"x", "y"}},
  };
  for (const auto& c : cases) {
    Strings lines = c.lines;
    OptionParser::WrapLines(lines, c.width, false);
    EXPECT_EQ(c.expected, lines) << (c.lines.empty() ? "" : c.lines.front()) << "/" << c.width;
  }
}

TEST(OptionHelpTest, WrapLinesReflowJoinsLinesOfAParagraph) {
  // With width 30 a line is short below 10 characters; a short line ends its paragraph.
  Strings lines = {
      "this is a long line", "continued here",     "and here", "next one", "> quoted", "| piped", "",
      "after empty",         " indented but long", "joins it", "tiny",     "own line"};
  // Consecutive lines are joined into a paragraph, which ends at an empty line, a short line, or
  // before a line starting with ">" or "|". "and here" is 8 characters and so ends the first
  // paragraph, whose joined text rewraps at 29 characters.
  OptionParser::WrapLines(lines, 30, true);
  EXPECT_EQ((Strings{"this is a long line continued", "here and here", "next one", "> quoted", "| piped", "",
                     "after empty", " indented but long joins it", "tiny", "own line"}),
            lines);
}

TEST(OptionHelpTest, WrapTextWithIndentKeepsEveryLineWithinTheWidth) {
  // "two" ends at the 7th character, where the search for a break starts, and moves down.
  EXPECT_EQ("    one\n    two\n    three\n    four",
            OptionParser::WrapTextWithIndent("one two three\r\nfour", 11, "    "));
  // A blank right at the width is a break.
  EXPECT_EQ("    one tw\n    three", OptionParser::WrapTextWithIndent("one tw three", 11, "    "));
  // Empty text still yields one line holding just the indent.
  EXPECT_EQ("  ", OptionParser::WrapTextWithIndent("", 72, "  "));
}

}  // namespace
