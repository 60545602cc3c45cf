/*
 * Keeps a set of record numbers as ascending inclusive ranges that never overlap or touch, spread
 * over blocks of ranges. To find a number's place, blockFor binary-searches the blocks by their
 * first min, then firstAbove binary-searches inside the chosen block; contains and add both rely
 * on this pair. add extends, merges or inserts a range, and splitIfFull cuts a block that reaches
 * 512 ranges into two blocks of 256. assign rebuilds everything from a list, filling each block up
 * to kBlockSize, and ranges and forEach read the ranges in order.
 */
#include "recovery/RangeSet.h"

#include <algorithm>
#include <iterator>

namespace RecordRecoveryUtils {

namespace {

// The first range whose min is above n.
std::vector<RangeEntry>::const_iterator firstAbove(const std::vector<RangeEntry>& block, int32_t n) {
  // upper_bound with v < r.min gives the first range starting above n, so the range just before it
  // is the only one that can hold n.
  return std::upper_bound(block.begin(), block.end(), n,
                          [](int32_t v, const RangeEntry& r) { return v < r.min; });
}

}  // namespace

std::size_t RangeSet::blockFor(int32_t n) const {
  const auto after =
      std::upper_bound(mBlocks.begin(), mBlocks.end(), n,
                       [](int32_t v, const std::vector<RangeEntry>& b) { return v < b.front().min; });
  // A number below the first block's first min maps to block 0, so an insertion before all ranges
  // lands there. Example: blocks starting at 0 and 600, n = 700: after is end, giving index 1.
  return after == mBlocks.begin() ? 0 : static_cast<std::size_t>(after - mBlocks.begin()) - 1;
}

bool RangeSet::contains(int32_t n) const {
  // min() and max() need a non-empty set, and the span test spares the search.
  if (mBlocks.empty() || n < min() || n > max()) return false;
  const auto& block = mBlocks[blockFor(n)];
  const auto after = firstAbove(block, n);
  // after at the block's start means n lies below every range of the block.
  return after != block.begin() && n <= std::prev(after)->max;
}

bool RangeSet::add(int32_t n) {
  if (mBlocks.empty()) {
    mBlocks.push_back({{n, n}});
    mSize = 1;
    return true;
  }
  // Records mostly arrive in ascending order: extend or append at the top.
  std::vector<RangeEntry>& last = mBlocks.back();
  // Fast path for a number above the largest: with last range 5-9, n = 10 makes it 5-10, and n =
  // 12 appends 12-12.
  if (n > last.back().max) {
    if (n == last.back().max + 1) {
      last.back().max = n;
    } else {
      last.push_back({n, n});
      ++mSize;
      splitIfFull(mBlocks.size() - 1);
    }
    return true;
  }

  const std::size_t b = blockFor(n);
  std::vector<RangeEntry>& block = mBlocks[b];
  const auto at = static_cast<std::size_t>(firstAbove(block, n) - block.begin());
  RangeEntry* previous = at > 0 ? &block[at - 1] : nullptr;
  // previous->min is at most n, so n at or below its max is already held.
  if (previous && n <= previous->max) return false;
  // The range after n may open the next block.
  RangeEntry* next =
      at < block.size() ? &block[at] : (b + 1 < mBlocks.size() ? &mBlocks[b + 1].front() : nullptr);
  const bool touchesPrevious = previous && previous->max + 1 == n;
  const bool touchesNext = next && next->min - 1 == n;

  // Example: ranges 3-4 and 6-8 with n = 5 become 3-8, one range fewer.
  if (touchesPrevious && touchesNext) {
    previous->max = next->max;
    if (at < block.size()) {
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      // A merged range taken from the next block's front is erased there, and an emptied block is
      // dropped to keep every block non-empty.
      mBlocks[b + 1].erase(mBlocks[b + 1].begin());
      if (mBlocks[b + 1].empty()) mBlocks.erase(mBlocks.begin() + static_cast<std::ptrdiff_t>(b + 1));
    }
    --mSize;
  } else if (touchesPrevious) {
    previous->max = n;
  } else if (touchesNext) {
    // When next opens block b+1, its new first min n still lies above every range of block b, so
    // the blocks stay ordered.
    next->min = n;
  } else {
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(at), {n, n});
    ++mSize;
    splitIfFull(b);
  }
  return true;
}

void RangeSet::splitIfFull(std::size_t b) {
  if (mBlocks[b].size() < 2 * kBlockSize) return;
  std::vector<RangeEntry> upper(mBlocks[b].begin() + kBlockSize, mBlocks[b].end());
  mBlocks[b].resize(kBlockSize);
  mBlocks.insert(mBlocks.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
}

void RangeSet::assign(std::vector<RangeEntry> ranges) {
  mBlocks.clear();
  mSize = 0;
  const auto byMin = [](const RangeEntry& a, const RangeEntry& b) { return a.min < b.min; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), byMin)) std::sort(ranges.begin(), ranges.end(), byMin);
  for (const RangeEntry& r : ranges) {
    if (!mBlocks.empty() &&
        static_cast<int64_t>(r.min) <= static_cast<int64_t>(mBlocks.back().back().max) + 1) {
      mBlocks.back().back().max = std::max(mBlocks.back().back().max, r.max);
      continue;
    }
    // A new block starts when the last one holds kBlockSize ranges.
    if (mBlocks.empty() || mBlocks.back().size() == kBlockSize) mBlocks.emplace_back();
    mBlocks.back().push_back(r);
    ++mSize;
  }
}

std::vector<RangeEntry> RangeSet::ranges() const {
  std::vector<RangeEntry> out;
  // mSize counts ranges, so this reserve is exact.
  out.reserve(mSize);
  forEach([&out](const RangeEntry& r) { out.push_back(r); });
  return out;
}

}  // namespace RecordRecoveryUtils
