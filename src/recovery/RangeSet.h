#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace RecordRecoveryUtils {

// One inclusive range of record numbers.
struct RangeEntry {
  int32_t min = 0;
  int32_t max = 0;
  bool operator==(const RangeEntry& o) const { return min == o.min && max == o.max; }
};

// A set of record numbers as canonical ranges (ascending, none overlapping or touching), kept in blocks of a
// few hundred ranges. A lookup or an addition searches the blocks, then one block, and moves at most one
// block's worth of ranges, so both stay cheap for any order of arrival and any number of ranges.
class RangeSet {
 public:
  bool empty() const { return mBlocks.empty(); }
  std::size_t size() const { return mSize; }
  int32_t min() const { return mBlocks.front().front().min; }  // not empty
  int32_t max() const { return mBlocks.back().back().max; }    // not empty

  bool contains(int32_t n) const;
  // Adds n (0 or more); false when it was already there.
  bool add(int32_t n);
  // Replaces the set by ranges that may be unsorted, overlapping or touching.
  void assign(std::vector<RangeEntry> ranges);
  std::vector<RangeEntry> ranges() const;
  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const auto& block : mBlocks)
      for (const RangeEntry& r : block) fn(r);
  }

 private:
  static constexpr std::size_t kBlockSize = 256;

  // The block that holds or would hold n: the last whose first min is at most n, or the first block.
  std::size_t blockFor(int32_t n) const;
  void splitIfFull(std::size_t b);

  std::vector<std::vector<RangeEntry>> mBlocks;  // never holds an empty block
  std::size_t mSize = 0;
};

}  // namespace RecordRecoveryUtils
