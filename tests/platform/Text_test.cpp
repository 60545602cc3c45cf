/*
 * Tests the text helpers in platform/Text.h, with tables of inputs and expected outputs.
 * Case-insensitive comparison and lowercasing follow Unicode case rules for valid UTF-8 and leave
 * invalid bytes as they are. The other tests cover splitting, 1-based search, trimming, line
 * endings, the byte order mark, number-to-text and text-to-number conversion, hex output and
 * Format patterns.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(TextTest, CaseFollowsUnicodeAndLeavesInvalidBytesAlone) {
  struct Case {
    std::string a, b;
    bool equal;          // EqualsNoCase(a, b), and CompareNoCase(a, b) == 0
    std::string lowerA;  // Lowercase(a)
  };
  const std::vector<Case> cases = {
      {"Active", "aCTIVE", true, "active"},
      {"", "", true, ""},
      {"Active", "Activ", false, "active"},
      // '@' and '`' sit next to the letters; folding must not join them with 'A'-'Z' neighbours.
      {"@", "`", false, "@"},
      {"[", "{", false, "["},
      {"\u00C9t\u00E9", "\u00E9T\u00C9", true, "\u00E9t\u00E9"},        // Été, éTÉ
      {"\u00D1and\u00FA", "\u00F1AND\u00DA", true, "\u00F1and\u00FA"},  // Ñandú, ñANDÚ
      {"\u00E9", "e", false, "\u00E9"},                                 // an accent is no case
      // ΣΊΣΥΦΟΣ and σίσυφος: the final sigma folds like the others; lower-casing maps one to one.
      {"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", true,
       "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3"},
      // Sharp s folds to "ss", the capital one too; lower-casing keeps one character.
      {"stra\u00DFe", "STRASSE", true, "stra\u00DFe"},
      {"\u1E9E", "ss", true, "\u00DF"},
      {"\u212A", "k", true, "k"},  // the Kelvin sign is a K
      // Bytes that are not valid UTF-8 stay as they are, and the valid text around them still folds.
      {"\xFF", "\xFF", true, "\xFF"},
      {"A\xFF\xC3Z", "a\xFF\xC3z", true, "a\xFF\xC3z"},
      {"\xC9t\xC9", "\xE9t\xE9", false, "\xC9t\xC9"},  // Été in Latin-1 is no UTF-8
      {"\xC3", "\xC3\xA9", false, "\xC3"},
      {"\xC0\x80", "\xC0\x80", true, "\xC0\x80"},  // an overlong NUL
  };
  // Each case is checked in both orders. CompareNoCase must also be antisymmetric, which a sorted
  // container keyed by it depends on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
    EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal);
    EXPECT_EQ(CompareNoCase(c.a, c.b), -CompareNoCase(c.b, c.a));
    EXPECT_EQ(Lowercase(c.a), c.lowerA);
  }
}

TEST(TextTest, CompareNoCaseOrdersByTheFoldedText) {
  EXPECT_LT(CompareNoCase("alpha", "BETA"), 0);
  EXPECT_GT(CompareNoCase("Beta", "alpha"), 0);
  EXPECT_LT(CompareNoCase("abc", "ABCD"), 0);
  // The ASCII shortcut and the folded path must order alike, or a map keyed by them breaks.
  EXPECT_LT(CompareNoCase("Z", "\u00E9"), 0);
  // É folds to é, which sorts after z both by code point and by its UTF-8 bytes.
  EXPECT_GT(CompareNoCase("\u00C9", "z"), 0);
  // ß folds to ss, so ßt compares as sst, which comes after ss because it is longer.
  EXPECT_LT(CompareNoCase("ss", "\u00DFt"), 0);
}

TEST(TextTest, SplitKeepsEmptyParts) {
  struct Case {
    std::string text, delimiter;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"", "/", {""}},       {"/", "/", {"", ""}},         {"/a//b/", "/", {"", "a", "", "b", ""}},
      {"abc", "/", {"abc"}}, {"1-5,7", ",", {"1-5", "7"}}, {"a::b::", "::", {"a", "b", ""}},
  };
  // An empty text gives one empty part, and each case has one more part than it has delimiters, so
  // Join restores the text exactly.
  for (const auto& c : cases) EXPECT_EQ(Split(c.text, c.delimiter), c.parts) << "text: " << c.text;
  EXPECT_EQ(Join(Split("/a//b/", "/"), "/"), "/a//b/");
}

TEST(TextTest, InStrCountsFromOneAndGivesZeroWhenAbsent) {
  struct Case {
    std::size_t start;
    std::string text, find;
    std::size_t expected;
  };
  // Positions count from 1, and 0 means not found. A start of 0 acts like 1, an empty search text
  // gives 0, and a start past the last match gives 0.
  const std::vector<Case> cases = {
      {1, "abcabc", "a", 1}, {1, "abcabc", "c", 3}, {2, "abcabc", "a", 4}, {4, "abcabc", "a", 4},
      {5, "abcabc", "a", 0}, {1, "abcabc", "x", 0}, {1, "", "a", 0},       {1, "abc", "", 0},
      {7, "abcabc", "c", 0}, {0, "abc", "a", 1},    {1, "a-b", "-", 2},    {1, "ab", "abc", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InStr(c.start, c.text, c.find), c.expected)
        << c.start << " '" << c.text << "' '" << c.find << "'";
  }
}

TEST(TextTest, TrimAndCase) {
  EXPECT_EQ(Trim(" \t\r\n a b \r\n\t "), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(TrimRight("  a \n"), "  a");
  EXPECT_EQ(Uppercase("aBc1"), "ABC1");
  EXPECT_EQ(Uppercase("\u00E9t\u00E9"), "\u00C9T\u00C9");
}

TEST(TextTest, ReplaceLineEndingsMapsEveryFormToLF) {
  // Each CR LF pair, lone CR and lone LF becomes one LF. A CR followed by CR LF is two endings,
  // and so is LF followed by CR.
  EXPECT_EQ(ReplaceLineEndings("a\r\nb\rc\nd\r\r\ne\n\r"), "a\nb\nc\nd\n\ne\n\n");
  EXPECT_EQ(ReplaceLineEndings(""), "");
}

TEST(TextTest, SkipByteOrderMarkOnlyAtTheStart) {
  const std::string mark = "\xEF\xBB\xBF";
  // Only one mark is removed, and only at byte 0. An incomplete mark, or one after a blank, stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {mark + "{}", "{}"},
      {"{}", "{}"},
      {mark, ""},
      {"", ""},
      {"\xEF\xBB{}", "\xEF\xBB{}"},
      {" " + mark + "{}", " " + mark + "{}"},
      {mark + mark + "{}", mark + "{}"},
  };
  for (const auto& [text, rest] : cases) EXPECT_EQ(SkipByteOrderMark(text), rest) << text;
}

TEST(TextTest, CStrOfIntegers) {
  EXPECT_EQ(CStr(int64_t{0}), "0");
  EXPECT_EQ(CStr(int64_t{-42}), "-42");
  // The minimum int64 has no positive counterpart in int64, so this checks that it still prints
  // whole.
  EXPECT_EQ(CStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(CStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(CStr(int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(CStr(uint32_t{4294967295u}), "4294967295");
}

TEST(TextTest, CStrOfDoubleRoundTrips) {
  // Each value must read back exactly through strtod, so CStr must print enough digits. 5e-324 is
  // the smallest positive subnormal double.
  for (const double v : {0.1, 1.0 / 3.0, 2.5, -1e-7, 1e21, 123456789.125, 5e-324}) {
    const std::string text = CStr(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(CStr(2.5), "2.5");
  // A whole value prints with no decimal point.
  EXPECT_EQ(CStr(3.0), "3");
  EXPECT_EQ(CStr(0.1), "0.1");
}

TEST(TextTest, ValReadsTheNumericStart) {
  struct Case {
    std::string text;
    double expected;
  };
  // After leading blanks, Val reads an optional sign, decimal digits with at most one point, and
  // an exponent. An exponent with no digits is ignored, 0x gives 0, the first character that does
  // not fit ends the number, and text with no number gives 0.
  const std::vector<Case> cases = {
      {"42", 42},      {"  42abc", 42}, {"\t-3.5", -3.5}, {"+7", 7},   {"1e3", 1000},
      {"1E-2x", 0.01}, {"2e", 2},       {"2e+", 2},       {".5", 0.5}, {"5.", 5},
      {"-.25", -0.25}, {"abc", 0},      {"", 0},          {"-", 0},    {".", 0},
      {"- 1", 0},      {"12 34", 12},   {"0x1A", 0},      {"007", 7},  {"1,5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Val(c.text), c.expected) << "'" << c.text << "'";
  // Overflow gives infinity rather than an error.
  EXPECT_TRUE(std::isinf(Val("1e999")));
}

TEST(TextTest, HexIsUpperCaseWithoutLeadingZero) {
  EXPECT_EQ(Hex(0), "0");
  EXPECT_EQ(Hex(5), "5");
  EXPECT_EQ(Hex(10), "A");
  EXPECT_EQ(Hex(16), "10");
  EXPECT_EQ(Hex(171), "AB");
  EXPECT_EQ(Hex(255), "FF");
}

TEST(TextTest, FormatPatterns) {
  struct Case {
    double value;
    std::string pattern, expected;
  };
  // In a pattern, 0 is a digit that is always printed and # is one that may be dropped. A whole
  // part of 0 prints nothing under #, and a value with more digits widens the field. The fraction
  // rounds to five places: .999996 carries into 1.00000.
  const std::vector<Case> cases = {
      {0, "0000", "0000"},
      {1970, "0000", "1970"},
      {12345, "0000", "12345"},
      {1, "000", "001"},
      {366, "000", "366"},
      {0, "00", "00"},
      {7, "00", "07"},
      {59, "00", "59"},
      {12345, "00", "12345"},
      {0, "#.00000", ".00000"},
      {1, "#.00000", "1.00000"},
      {0.5, "#.00000", ".50000"},
      {1.5, "#.00000", "1.50000"},
      {0.00001157, "#.00000", ".00001"},
      {((0 + 0 / 60.0) + (54 / 60.0) / 60.0) / 24.0, "#.00000", ".00063"},  // just above 0.000625
      {0.9999884, "#.00000", ".99999"},
      {86399.0 / 86400.0, "#.00000", ".99999"},
      {0.999996, "#.00000", "1.00000"},
      {0.26962, "#.00000", ".26962"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.value, c.pattern), c.expected) << c.value << " with " << c.pattern;
  }
}

}  // namespace
}  // namespace platform
