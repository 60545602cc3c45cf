/*
 * Checks RangeSet against a std::set of the same numbers, which rangesOf turns into sorted, merged
 * ranges. The inputs are thousands of additions in several arrival orders, and an assign of
 * unsorted, overlapping ranges.
 */
#include "recovery/RangeSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace RecordRecoveryUtils {
namespace {

// The canonical ranges of a plain set of numbers.
std::vector<RangeEntry> rangesOf(const std::set<int32_t>& numbers) {
  std::vector<RangeEntry> out;
  for (int32_t n : numbers) {
    // The set iterates in ascending order, so a number one above the open range extends it, and
    // any other number starts a new range.
    if (!out.empty() && out.back().max + 1 == n) {
      out.back().max = n;
    } else {
      out.push_back({n, n});
    }
  }
  return out;
}

// Many ranges, so blocks split and ranges merge across block boundaries, in every order of arrival.
TEST(RangeSet, AgreesWithAPlainSetInAnyOrder) {
  struct Order {
    const char* name;
    std::vector<int32_t> numbers;
  };
  std::vector<int32_t> evensThenOdds;
  // Each odd number arrives after both its even neighbours, so every addition merges two ranges
  // into one.
  for (int32_t n = 0; n < 6000; n += 2) evensThenOdds.push_back(n);
  for (int32_t n = 5999; n > 0; n -= 2) evensThenOdds.push_back(n);
  std::vector<int32_t> descendingGaps;
  // Numbers 3 apart never touch, so this leaves 3001 single-number ranges that arrive in
  // descending order.
  for (int32_t n = 9000; n >= 0; n -= 3) descendingGaps.push_back(n);
  std::vector<int32_t> shuffled(8000);
  // 7919 shares no factor with 12000, so the 8000 values are distinct. The fixed seed keeps the
  // order the same on every run.
  for (int32_t i = 0; i < 8000; ++i) shuffled[i] = (i * 7919) % 12000;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));

  for (const Order& order : {Order{"evens then odds descending", evensThenOdds},
                             Order{"descending with gaps", descendingGaps}, Order{"shuffled", shuffled}}) {
    SCOPED_TRACE(order.name);
    RangeSet set;
    std::set<int32_t> plain;
    std::size_t step = 0;
    for (int32_t n : order.numbers) {
      // add must report a new number exactly when std::set::insert does.
      ASSERT_EQ(set.add(n), plain.insert(n).second) << n;
      // A full comparison every 997 additions catches a wrong intermediate state without comparing
      // after every step.
      if (++step % 997 == 0) {
        ASSERT_EQ(set.ranges(), rangesOf(plain));
      }
    }
    EXPECT_EQ(set.ranges(), rangesOf(plain));
    EXPECT_EQ(set.size(), rangesOf(plain).size());
    // Includes -1 and values past the largest input to check that nothing outside the numbers is
    // reported as contained.
    for (int32_t n = -1; n < 12002; ++n) {
      ASSERT_EQ(set.contains(n), plain.count(n) == 1) << n;
    }
  }
}

TEST(RangeSet, AssignMergesUnsortedOverlappingAndTouchingRanges) {
  RangeSet set;
  std::vector<RangeEntry> input;
  for (int32_t k = 2000; k >= 0; --k)
    input.push_back({k * 3, k * 3 + (k % 2 ? 1 : 2)});  // even k touch the next
  // Overlaps many of the small ranges at once.
  input.push_back({5, 100});
  set.assign(input);
  std::set<int32_t> plain;
  for (const RangeEntry& r : input)
    for (int32_t n = r.min; n <= r.max; ++n) plain.insert(n);
  EXPECT_EQ(set.ranges(), rangesOf(plain));
  EXPECT_EQ(set.min(), 0);
  // k = 2000 is even, so the top range ends at 3 * 2000 + 2 = 6002.
  EXPECT_EQ(set.max(), 6002);
  // 50 lies inside {5, 100}, so it is not new.
  EXPECT_FALSE(set.add(50));
  EXPECT_TRUE(set.add(6003));
}

}  // namespace
}  // namespace RecordRecoveryUtils
