// The RCD file's read form over arbitrary text, then additions, the write and a second read.
//
// The input up to its first NUL byte is the RCD file; the bytes after it choose record numbers to add.
// Checked: the ranges are canonical and inside 0 to 2147483646; every plain token ("12" or "3-9") of the
// file is received; additions give the union that a plain sort-and-merge gives; gaps are the complement;
// the written file is exactly the canonical lines, reads back the same, and leaves no other file behind.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/RecordLog.h"

namespace {

using RecordRecoveryUtils::RangeEntry;
using RecordRecoveryUtils::RecordLog;

// The top int32 value lies outside the log: ranges must end below it, and an addition of it is not
// expected to be received.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

void checkCanonical(const RecordLog& log) {
  const auto& ranges = log.receivedRanges();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Widening to int64 keeps max + 2 from overflowing. Touching ranges such as 3-5 and 6-9 fail
    // here, because they must already be merged into 3-9.
    FUZZ_CHECK(ranges[i].min >= 0 && ranges[i].min <= ranges[i].max && ranges[i].max < kMax,
               "a range outside 0 to 2147483646 or upside down");
    if (i > 0) {
      FUZZ_CHECK(static_cast<int64_t>(ranges[i].min) >= static_cast<int64_t>(ranges[i - 1].max) + 2,
                 "ranges out of order, overlapping or touching");
    }
  }
  // The span is checked only for a non-empty log, and no claim is made for an empty one.
  if (!ranges.empty()) {
    FUZZ_CHECK(log.mFirstRecord == ranges.front().min && log.mLastRecord == ranges.back().max,
               "mFirstRecord or mLastRecord do not span the ranges");
  }
}

// ranges: ascending and disjoint.
bool holds(const std::vector<RangeEntry>& ranges, int64_t n) {
  // The first range whose min exceeds n is found, and only the range before it can hold n. For
  // {2-4, 8-9}, n = 3 lands before 8-9 and 3 <= 4 holds; n = 6 also lands there but 6 > 4 fails.
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), n,
                                      [](int64_t v, const RangeEntry& r) { return v < r.min; });
  return after != ranges.begin() && n <= std::prev(after)->max;
}

// Membership at every edge of every range, against a linear scan of the expected ranges.
void checkMembership(const RecordLog& log, const std::vector<RangeEntry>& expected) {
  for (const RangeEntry& r : expected) {
    // Each boundary is probed from both sides. The int64 arithmetic keeps min - 1 and max + 1 from
    // wrapping, and values outside int32 are skipped because isInRange takes int32.
    for (int64_t n : {int64_t{r.min} - 1, int64_t{r.min}, int64_t{r.max}, int64_t{r.max} + 1}) {
      if (n < std::numeric_limits<int32_t>::min() || n > kMax) continue;
      FUZZ_CHECK(log.isInRange(static_cast<int32_t>(n)) == holds(expected, n), "isInRange disagrees");
    }
  }
  FUZZ_CHECK(!log.isInRange(-1) && !log.isInRange(kMax), "isInRange holds a number outside the log");
}

void checkGaps(const RecordLog& log) {
  const auto& ranges = log.receivedRanges();
  std::vector<RangeEntry> expected;
  // Gaps start at record 0. For {3-5, 8-9}, next goes 0, 6, 10 and the expected gaps are {0-2,
  // 6-7}. Nothing follows the last range, and a range starting at 0 adds no leading gap.
  int64_t next = 0;
  for (const RangeEntry& r : ranges) {
    if (r.min > next) expected.push_back({static_cast<int32_t>(next), r.min - 1});
    next = int64_t{r.max} + 1;
  }
  FUZZ_CHECK(log.missingRanges() == expected, "the gaps are not the complement of the ranges");
}

// Each sorted range is folded into the last output range when it starts no later than one past
// that range's max, so {1-3, 4-6} become 1-6 and {1-5, 2-3} stay 1-5.
std::vector<RangeEntry> merged(std::vector<RangeEntry> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const RangeEntry& a, const RangeEntry& b) { return a.min < b.min; });
  std::vector<RangeEntry> out;
  for (const RangeEntry& r : ranges) {
    if (!out.empty() && int64_t{r.min} <= int64_t{out.back().max} + 1) {
      out.back().max = std::max(out.back().max, r.max);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

bool plainNumber(std::string_view text, int64_t& value) {
  // Only 1 to 12 bare digits are accepted, with no sign or space. That many digits fit int64 yet
  // allow numbers beyond int32, which the caller's b < kMax test then rejects.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Every plain token whose numbers lie in the log's span must be received.
void checkPlainTokens(const RecordLog& log, std::string_view text) {
  std::size_t lineStart = 0;
  // The <= bound also visits the empty piece after a trailing newline or comma. "\r\n" yields an
  // empty line between the two characters, and plainNumber rejects its empty token.
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    std::size_t tokenStart = 0;
    while (tokenStart <= line.size()) {
      std::size_t tokenEnd = line.find(',', tokenStart);
      if (tokenEnd == std::string_view::npos) tokenEnd = line.size();
      const std::string_view token = line.substr(tokenStart, tokenEnd - tokenStart);
      const std::size_t dash = token.find('-');
      int64_t a = 0;
      int64_t b = 0;
      // Without a dash a equals b. "3-9" gives 3 and 9, while "-5" fails because the part before
      // the dash is empty.
      const bool plain = dash == std::string_view::npos ? plainNumber(token, a) && plainNumber(token, b)
                                                        : plainNumber(token.substr(0, dash), a) &&
                                                              plainNumber(token.substr(dash + 1), b);
      // Only the two ends of a qualifying token are probed, not every number between them.
      if (plain && a <= b && b < kMax) {
        FUZZ_CHECK(log.isInRange(static_cast<int32_t>(a)) && log.isInRange(static_cast<int32_t>(b)),
                   "a plain token of the file is not received");
      }
      tokenStart = tokenEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
}

// Record numbers to add, two bytes each: near 0, next to a range's edge, any 32-bit value, a run of
// numbers with gaps between them (enough ranges to fill several blocks of the log), or at the top.
std::vector<int32_t> additions(std::string_view bytes, const std::vector<RangeEntry>& ranges) {
  std::vector<int32_t> out;
  // Bytes are read in pairs, a trailing odd byte is ignored, and at most 4096 numbers are
  // produced.
  for (std::size_t i = 0; i + 1 < bytes.size() && out.size() < 4096; i += 2) {
    const auto mode = static_cast<uint8_t>(bytes[i]);
    const auto arg = static_cast<uint8_t>(bytes[i + 1]);
    switch (mode & 3) {
      case 0:
        out.push_back(arg);
        break;
      case 1: {
        if (ranges.empty()) break;
        const RangeEntry& r = ranges[arg % ranges.size()];
        const int64_t edge = (mode & 4) ? r.max : r.min;
        // Mode bit 2 picks max over min, and (mode >> 3) % 5 - 2 adds -2 to +2. Mode 29, for
        // example, picks max, 29 >> 3 is 3, and 3 % 5 - 2 gives max + 1.
        const int64_t n = edge + (mode >> 3) % 5 - 2;
        if (n >= std::numeric_limits<int32_t>::min() && n <= kMax) out.push_back(static_cast<int32_t>(n));
        break;
      }
      case 2:
        // The four following bytes form a little-endian value only when all are present. Together
        // with the loop step, i += 4 skips six bytes, and the value may come out negative.
        if (i + 5 < bytes.size()) {
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2 + k])) << (8 * k);
          }
          out.push_back(static_cast<int32_t>(v));
          i += 4;
        }
        break;
      default:
        if (mode & 4) {
          // The base reaches at most 255 * 97 = 24735. A step of 2 to 4 leaves gaps, so each of
          // the 40 to 160 numbers becomes its own range.
          const int32_t base = arg * 97;
          const int32_t step = 2 + (mode >> 3) % 3;
          const int32_t count = 40 * (1 + (mode >> 5) % 4);
          for (int32_t k = 0; k < count; ++k) out.push_back(base + k * step);
        } else {
          // This gives kMax down to kMax - 3: kMax itself must be ignored, while 2147483644 to
          // 2147483646 must be received.
          out.push_back(kMax - arg % 4);
        }
        break;
    }
  }
  return out;
}

std::string writtenForm(const std::vector<RangeEntry>& ranges) {
  std::string text;
  // Every range is written as "min-max" on its own line, a single number too, as in "7-7".
  for (const RangeEntry& r : ranges) text += std::to_string(r.min) + "-" + std::to_string(r.max) + "\n";
  return text;
}

std::string readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  // Without a NUL the whole input is the file and nothing is added.
  const std::string_view tail = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const std::string path = scratch.write("deployment.rcd", text);

  RecordLog log(path);
  log.readRCD();
  checkCanonical(log);
  checkPlainTokens(log, text);
  if (text.find_first_of("0123456789") == std::string_view::npos) {
    FUZZ_CHECK(log.receivedRanges().empty(), "ranges from a file without a digit");
  }
  checkMembership(log, log.receivedRanges());
  checkGaps(log);

  // Only additions in 0 to kMax - 1 join the expectation, because the log must ignore negatives
  // and kMax.
  std::vector<RangeEntry> expected = log.receivedRanges();
  for (int32_t n : additions(tail, log.receivedRanges())) {
    log.addRecordToRanges(n);
    if (n >= 0 && n < kMax) expected.push_back({n, n});
  }
  expected = merged(expected);
  checkCanonical(log);
  FUZZ_CHECK(log.receivedRanges() == expected, "additions differ from sort-and-merge");
  checkMembership(log, expected);
  checkGaps(log);

  log.writeRCD();
  // A log that stays empty must leave the file exactly as the input text; any other log must
  // rewrite it as canonical lines.
  FUZZ_CHECK(readBack(path) == (expected.empty() ? std::string(text) : writtenForm(expected)),
             "the RCD file is not the written form of the ranges (or an empty log changed it)");
  std::size_t files = 0;
  // Exactly one entry in the scratch folder means the write left no temporary or extra file.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) ++files;
  FUZZ_CHECK(files == 1, "writeRCD left another file beside the RCD file");

  // A fresh log read from the written file must give the same ranges, so the written form
  // round-trips.
  RecordLog again(path);
  again.readRCD();
  FUZZ_CHECK(again.receivedRanges() == expected, "the written RCD file reads back differently");
  return 0;
}
