/*
 * Checks how a Variant turns each kind of value it can hold into text, a number, a boolean, a
 * date, a folder item or an array, and which holdings count as nil. Most cases are tables of a
 * value and its expected result. A few check that a conversion with no meaning for the held kind
 * throws TypeMismatchException. Others check that it falls back to zero, false, null or an empty
 * array.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/RuntimeException.h"

namespace platform {
namespace {

// Seconds are never set here, and the text form below shows them as 00.
Date MakeDate() {
  DateFields f;
  f.Year = 2017;
  f.Month = 7;
  f.Day = 14;
  f.Hour = 2;
  f.Minute = 40;
  return Date(f);
}

// Integers print in full; a double prints without a trailing .0. Booleans print capitalised, and a
// null pointer of any kind prints as empty text. Folder paths lose their doubled and trailing
// slashes. The int64 case is a value a double cannot hold exactly, so its text must come from the
// integer itself.
TEST(VariantTest, ToText) {
  struct Case {
    Variant value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Variant(), ""},
      {Variant(nullptr), ""},
      {Variant("text"), "text"},
      {Variant(std::string()), ""},
      {Variant(0), "0"},
      {Variant(-42), "-42"},
      {Variant(int64_t{9007199254740993}), "9007199254740993"},
      {Variant(uint32_t{4294967295u}), "4294967295"},
      {Variant(2.5), "2.5"},
      {Variant(0.1), "0.1"},
      {Variant(3.0), "3"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(MakeDate()), "2017-07-14 02:40:00"},
      {Variant(FolderItem::Make("/tmp//x/")), "/tmp/x"},
      {Variant(FolderItemPtr()), ""},
      {Variant(JSONText{R"({"a":[1]})"}), R"({"a":[1]})"},
      {Variant(std::shared_ptr<VariantArray>()), ""},
      {Variant(std::make_shared<VariantArray>()), "[]"},
      // An array is its compact JSON, whatever its elements hold.
      {Variant(std::make_shared<VariantArray>(VariantArray{
           Variant(), true, 7, 9.0, 2.5, std::nan(""), "a\"b\xFF", MakeDate(), FolderItem::Make("/tmp//x/"),
           FolderItemPtr(), JSONText{R"({"k":[1]})"}, std::make_shared<VariantArray>(VariantArray{"in"})})),
       "[null,true,7,9,2.5,null,\"a\\\"b\xEF\xBF\xBD\",\"2017-07-14 "
       "02:40:00\",\"/tmp/x\",null,{\"k\":[1]},[\"in\"]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToText(), c.text);
}

// An empty string, zero, false and an empty array all hold a value. Only an empty Variant and null
// pointers are nil.
TEST(VariantTest, IsNil) {
  EXPECT_TRUE(Variant().IsNil());
  EXPECT_TRUE(Variant(FolderItemPtr()).IsNil());
  EXPECT_TRUE(Variant(std::shared_ptr<VariantArray>()).IsNil());
  EXPECT_FALSE(Variant("").IsNil());
  EXPECT_FALSE(Variant(0).IsNil());
  EXPECT_FALSE(Variant(false).IsNil());
  EXPECT_FALSE(Variant(std::make_shared<VariantArray>()).IsNil());
  EXPECT_FALSE(Variant(FolderItem::Make("/")).IsNil());
}

// Doubles are cut toward zero, not rounded. Text is read from its leading number after spaces, and
// trailing letters are ignored. Text with no number gives 0. Values beyond the target type's range
// clamp to its limit, for example 1e20 gives INT32_MAX.
TEST(VariantTest, NumberConversions) {
  EXPECT_EQ(Variant(2.9).ToInt32(), 2);
  EXPECT_EQ(Variant(-2.9).ToInt32(), -2);
  EXPECT_EQ(Variant("  17.8xyz").ToInt32(), 17);
  EXPECT_EQ(Variant("abc").ToInt32(), 0);
  EXPECT_EQ(Variant(true).ToInt32(), 1);
  EXPECT_EQ(Variant().ToInt32(), 0);
  EXPECT_EQ(Variant(1e20).ToInt32(), 2147483647);
  EXPECT_EQ(Variant(-1e20).ToInt64(), INT64_MIN);
  EXPECT_EQ(Variant("2.5e1").ToDouble(), 25.0);
  EXPECT_EQ(Variant(7).ToDouble(), 7.0);
  EXPECT_THROW(Variant(MakeDate()).ToInt32(), TypeMismatchException);
}

// Text is true when it reads "true" in any letter case or as a non-zero number. Other words, "0"
// and empty text are false.
TEST(VariantTest, ToBoolean) {
  EXPECT_TRUE(Variant(true).ToBoolean());
  EXPECT_TRUE(Variant(3).ToBoolean());
  EXPECT_TRUE(Variant(0.5).ToBoolean());
  EXPECT_TRUE(Variant("tRUE").ToBoolean());
  EXPECT_TRUE(Variant("2").ToBoolean());
  EXPECT_FALSE(Variant("yes").ToBoolean());
  EXPECT_FALSE(Variant("0").ToBoolean());
  EXPECT_FALSE(Variant("").ToBoolean());
  EXPECT_FALSE(Variant().ToBoolean());
  EXPECT_FALSE(Variant(0).ToBoolean());
}

// Text converts to a date only in the same form ToText writes. Nil gives a null folder item but an
// empty, non-null array.
TEST(VariantTest, ObjectConversions) {
  EXPECT_EQ(Variant(MakeDate()).ToDate(), MakeDate());
  EXPECT_EQ(Variant("2017-07-14 02:40:00").ToDate(), MakeDate());
  EXPECT_THROW(Variant("July").ToDate(), TypeMismatchException);
  EXPECT_THROW(Variant().ToDate(), TypeMismatchException);

  const FolderItemPtr item = FolderItem::Make("/tmp");
  EXPECT_EQ(Variant(item).ToFolderItem(), item);
  EXPECT_EQ(Variant().ToFolderItem(), nullptr);
  EXPECT_THROW(Variant("/tmp").ToFolderItem(), TypeMismatchException);

  auto array = std::make_shared<VariantArray>(VariantArray{Variant(1), Variant("a")});
  EXPECT_EQ(Variant(array).ToArray(), array);
  ASSERT_NE(Variant().ToArray(), nullptr);
  EXPECT_TRUE(Variant().ToArray()->empty());
  EXPECT_THROW(Variant("a").ToArray(), TypeMismatchException);
}

}  // namespace
}  // namespace platform
