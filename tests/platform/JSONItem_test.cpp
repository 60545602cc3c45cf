/*
 * These tests drive JSONItem through Load, HasName, Value, SetValue and ToString. Load must take
 * the whole text as one object or array, or else throw JSONException and keep the content it
 * already held. Names are matched exactly, and SetValue turns each Variant into JSON, either
 * replacing a member in place or appending a new one. ToString indents by two spaces per level
 * unless Compact is set, and writes '/' as '\/'. Nesting is capped at 512 levels, and both Load
 * and SetValue enforce the cap.
 */
#include "platform/JSONItem.h"

#include <gtest/gtest.h>

#include "platform/RuntimeException.h"

namespace platform {
namespace {

// Bare scalars are rejected even though JSON allows them as a whole document, and so are trailing
// text and a trailing comma.
TEST(JSONItemTest, LoadAcceptsOnlyObjectsAndArrays) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"", false},           {" \t\r\n", false},  {"42", false},
      {"\"text\"", false},   {"true", false},     {"null", false},
      {"{}", true},          {"[]", true},        {"  \n{\"a\":1}", true},
      {"[1,2]", true},       {"{\"a\":1", false}, {"{} x", false},
      {"{\"a\":1,}", false}, {"x{}", false},
  };
  for (const auto& c : cases) {
    JSONItem item;
    if (c.accepted) {
      EXPECT_NO_THROW(item.Load(c.text)) << "'" << c.text << "'";
    } else {
      EXPECT_THROW(item.Load(c.text), JSONException) << "'" << c.text << "'";
    }
  }
}

// Each bad text is loaded into the same item, so the check after every failure also shows that no
// earlier failure cleared it.
TEST(JSONItemTest, FailedLoadKeepsTheOldContent) {
  JSONItem item;
  item.Load(R"({"Name":"alpha"})");
  for (const char* bad : {"", "7", "{\"Name\":", "[1,"}) {
    EXPECT_THROW(item.Load(bad), JSONException);
    EXPECT_EQ(item.Value("Name").ToText(), "alpha");
  }
}

TEST(JSONItemTest, SyntaxErrorCarriesTheParserMessage) {
  JSONItem item;
  try {
    // The colon between name and value is missing.
    item.Load("{\"a\" 1}");
    FAIL() << "no exception";
  } catch (const JSONException& e) {
    EXPECT_NE(e.Message.find("parse error"), std::string::npos) << e.Message;
    EXPECT_STREQ(e.ClassName(), "JSONException");
  }
}

TEST(JSONItemTest, ValuesByExactName) {
  JSONItem item;
  // "u" is above the int64 maximum, so it is read as a double, while "big" is exactly that maximum
  // and stays an integer.
  item.Load(R"({"s":"x\/y","i":-12,"u":18446744073709551615,"big":9223372036854775807,"f":2.5,
               "t":true,"n":null,"o":{"k":[1,"a/b"]},"a":[],"Case":1})");
  EXPECT_TRUE(item.HasName("s"));
  // Names are case-sensitive: "Case" is present but "case" is not.
  EXPECT_FALSE(item.HasName("case"));
  EXPECT_FALSE(item.HasName("missing"));

  EXPECT_TRUE(item.Value("s").IsText());
  // The escaped slash reads back as a plain '/'.
  EXPECT_EQ(item.Value("s").ToText(), "x/y");
  EXPECT_TRUE(item.Value("i").IsInteger());
  EXPECT_EQ(item.Value("i").ToInt64(), -12);
  EXPECT_TRUE(item.Value("big").IsInteger());
  EXPECT_EQ(item.Value("big").ToInt64(), 9223372036854775807LL);
  EXPECT_TRUE(item.Value("u").IsDouble());
  EXPECT_EQ(item.Value("u").ToDouble(), 18446744073709551615.0);
  EXPECT_TRUE(item.Value("f").IsDouble());
  EXPECT_EQ(item.Value("f").ToDouble(), 2.5);
  EXPECT_TRUE(item.Value("t").IsBoolean());
  EXPECT_TRUE(item.Value("t").ToBoolean());
  EXPECT_TRUE(item.Value("n").IsNil());
  // ToText on a container returns its compact JSON, and the '/' inside it is left unescaped.
  EXPECT_EQ(item.Value("o").ToText(), R"({"k":[1,"a/b"]})");
  EXPECT_EQ(item.Value("a").ToText(), "[]");
}

TEST(JSONItemTest, ArrayHasNoNames) {
  JSONItem item;
  item.Load(R"([{"a":1}])");
  EXPECT_TRUE(item.IsArray());
  EXPECT_FALSE(item.HasName("a"));
  // An array root has no names, so SetValue throws instead of adding a member.
  EXPECT_THROW(item.SetValue("a", Variant(1)), JSONException);
}

TEST(JSONItemTest, SetValueConvertsVariants) {
  JSONItem item;
  item.SetValue("text", Variant("a/b"));
  item.SetValue("yes", Variant(true));
  item.SetValue("int", Variant(int64_t{-3}));
  item.SetValue("real", Variant(0.5));
  item.SetValue("nil", Variant());
  // JSONText is spliced in as JSON, not written as a quoted string.
  item.SetValue("json", Variant(JSONText{R"({"x":[1,2]})"}));
  item.Compact = true;
  EXPECT_EQ(item.ToString(),
            R"({"text":"a\/b","yes":true,"int":-3,"real":0.5,"nil":null,"json":{"x":[1,2]}})");
}

TEST(JSONItemTest, SetValueReplacesInPlaceAndAppendsNewNames) {
  JSONItem item;
  item.Load(R"({"b":1,"a":2})");
  item.SetValue("b", Variant("one"));
  item.SetValue("c", Variant(3));
  item.Compact = true;
  // "b" keeps its first position and the new name "c" goes last.
  EXPECT_EQ(item.ToString(), R"({"b":"one","a":2,"c":3})");
}

TEST(JSONItemTest, IndentedForm) {
  JSONItem item;
  item.Load(R"({"ProjectRootPath":"/home/u/Documents","ProjectRootFolder":"Tesvu5","PathDelimiter":"/",
               "Nested":{"inner":{"deep":true},"list":[1,{"k":"v"},[]],"empty":{}},"Tab":"a\tb\"c\\d\u0001",
               "Num":1.5,"Neg":-7,"Null":null})");
  const std::string expected =
      "{\n"
      "  \"ProjectRootPath\":\"\\/home\\/u\\/Documents\",\n"
      "  \"ProjectRootFolder\":\"Tesvu5\",\n"
      "  \"PathDelimiter\":\"\\/\",\n"
      "  \"Nested\":{\n"
      "    \"inner\":{\n"
      "      \"deep\":true\n"
      "    },\n"
      "    \"list\":[\n"
      "      1,\n"
      "      {\n"
      "        \"k\":\"v\"\n"
      "      },\n"
      "      []\n"
      "    ],\n"
      "    \"empty\":{}\n"
      "  },\n"
      "  \"Tab\":\"a\\tb\\\"c\\\\d\\u0001\",\n"
      "  \"Num\":1.5,\n"
      "  \"Neg\":-7,\n"
      "  \"Null\":null\n"
      "}";
  EXPECT_EQ(item.ToString(), expected);

  // The indented text reads back as the same document.
  JSONItem again;
  // Loading the indented output and writing it again must give the same text.
  again.Load(item.ToString());
  EXPECT_EQ(again.ToString(), expected);
}

TEST(JSONItemTest, EmptyContainers) {
  JSONItem item;
  // A default-constructed item writes as an empty object.
  EXPECT_EQ(item.ToString(), "{}");
  item.Load(" [ ] ");
  EXPECT_EQ(item.ToString(), "[]");
}

TEST(JSONItemTest, NonAsciiTextPassesUnchanged) {
  JSONItem item;
  item.Load("{\"n\":\"caf\xC3\xA9\"}");
  EXPECT_EQ(item.Value("n").ToText(), "caf\xC3\xA9");
  EXPECT_EQ(item.ToString(), "{\n  \"n\":\"caf\xC3\xA9\"\n}");
}

// levels arrays, one inside the other, around inner.
std::string Nested(std::size_t levels, const std::string& inner = "") {
  // For example, Nested(2, "1") gives "[[1]]".
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JSONItemTest, NestingDeeperThan512LevelsIsNotJSON) {
  struct Case {
    std::string name, text;
    bool accepted;
  };
  std::string objects512;  // {"a":{"a":...{}}} with 512 objects
  // This loop adds 511 openers, and the "{}" below is the 512th object.
  for (int i = 0; i < 511; ++i) objects512 += "{\"a\":";
  objects512 += "{}" + std::string(511, '}');
  // "object around 512 arrays" is 513 levels deep. The million-bracket texts, closed or not, must
  // also fail without losing "kept".
  const std::vector<Case> cases = {
      {"512 arrays", Nested(512), true},
      {"512 arrays around a number", Nested(512, "1"), true},
      {"513 arrays", Nested(513), false},
      {"512 objects", objects512, true},
      {"513 objects", "{\"a\":" + objects512 + "}", false},
      {"object around 512 arrays", "{\"a\":" + Nested(512) + "}", false},
      {"a million arrays", Nested(1000000), false},
      {"a million unclosed arrays", std::string(1000000, '['), false},
  };
  for (const auto& c : cases) {
    JSONItem item;
    // The item is preloaded so that each rejected case can be checked for keeping the old member.
    item.Load(R"({"kept":1})");
    if (c.accepted) {
      EXPECT_NO_THROW(item.Load(c.text)) << c.name;
    } else {
      EXPECT_THROW(item.Load(c.text), JSONException) << c.name;
      EXPECT_EQ(item.Value("kept").ToInt64(), 1) << c.name;
    }
  }
}

TEST(JSONItemTest, DeepestDocumentIsWrittenAndReadBack) {
  JSONItem item;
  // One object plus 511 arrays makes 512 levels, the deepest form that is accepted.
  item.Load("{\"deep\":" + Nested(511, "\"x/y\"") + "}");
  EXPECT_EQ(item.Value("deep").ToText(), Nested(511, "\"x/y\""));
  // Both the compact and the indented output must read back at full depth.
  for (const bool compact : {true, false}) {
    item.Compact = compact;
    JSONItem again;
    again.Load(item.ToString());
    EXPECT_EQ(again.Value("deep").ToText(), Nested(511, "\"x/y\""));
  }
}

TEST(JSONItemTest, SetValueKeepsTheDocumentWithin512Levels) {
  // A member sits one level below the document, so it may hold 511 levels of its own.
  auto arrays = [](int levels) {
    Variant v(1);
    // Each pass wraps the previous value in a one-element array, so arrays(2) holds [[1]].
    for (int i = 0; i < levels; ++i) v = Variant(std::make_shared<VariantArray>(VariantArray{v}));
    return v;
  };
  struct Case {
    std::string name;
    Variant value;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"511 levels of JSON text", Variant(JSONText{Nested(511)}), true},
      {"512 levels of JSON text", Variant(JSONText{Nested(512)}), false},
      {"511 nested arrays", arrays(511), true},
      {"512 nested arrays", arrays(512), false},
      {"JSON text 511 deep in an array",
       Variant(std::make_shared<VariantArray>(VariantArray{JSONText{Nested(511)}})), false},
  };
  for (const auto& c : cases) {
    JSONItem item;
    if (c.accepted) {
      EXPECT_NO_THROW(item.SetValue("m", c.value)) << c.name;
      JSONItem again;
      EXPECT_NO_THROW(again.Load(item.ToString())) << c.name;
    } else {
      EXPECT_THROW(item.SetValue("m", c.value), JSONException) << c.name;
      // A rejected SetValue must not leave the name behind.
      EXPECT_FALSE(item.HasName("m")) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
