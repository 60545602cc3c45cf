/*
 * Checks Dictionary keys and order. Text keys match without regard to case, also for accented
 * letters. Integer keys match by value whatever the integer's width, and a text key never matches
 * an integer key. Entries stay in insertion order. A replaced value keeps the first key's spelling
 * and place, and removing an absent key changes nothing.
 */
#include "platform/Dictionary.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DictionaryTest, TextKeysIgnoreCaseIntegerKeysByValue) {
  Dictionary d;
  d.SetValue("Deployment", Variant(1));
  d.SetValue(Variant(100), Variant("hundred"));
  EXPECT_TRUE(d.HasKey("deployment"));
  EXPECT_TRUE(d.HasKey("DEPLOYMENT"));
  EXPECT_FALSE(d.HasKey("deploymen"));
  d.SetValue("\u00C9t\u00E9", Variant(2));  // Été, found as éTÉ
  EXPECT_EQ(d.Value("\u00E9T\u00C9").ToInt32(), 2);
  // The key was stored from an int, yet an int64_t of the same value finds it.
  EXPECT_TRUE(d.HasKey(Variant(int64_t{100})));
  EXPECT_EQ(d.Value(Variant(100)).ToText(), "hundred");
  // A text never matches an integer key, nor the reverse.
  EXPECT_FALSE(d.HasKey("100"));
  d.SetValue("7", Variant("seven"));
  EXPECT_FALSE(d.HasKey(Variant(7)));
  EXPECT_TRUE(d.Value("missing").IsNil());
}

TEST(DictionaryTest, EntriesKeepTheirOrderAndFirstKeySpelling) {
  Dictionary d;
  d.SetValue("b", Variant(1));
  d.SetValue("a", Variant(2));
  d.SetValue("B", Variant(3));  // replaces the value under "b"
  d.SetValue("c", Variant(4));
  ASSERT_EQ(d.Count(), 3u);
  EXPECT_EQ(d.Entries()[0].first.ToText(), "b");
  EXPECT_EQ(d.Entries()[0].second.ToInt32(), 3);
  EXPECT_EQ(d.Entries()[1].first.ToText(), "a");
  EXPECT_EQ(d.Entries()[2].first.ToText(), "c");
  // Remove ignores case, so "A" removes "a" and "c" moves up to index 1.
  d.Remove("A");
  ASSERT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.Entries()[1].first.ToText(), "c");
  d.Remove("nothing");
  EXPECT_EQ(d.Count(), 2u);
}

}  // namespace
}  // namespace platform
