#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RecordRecoveryUtils {

// One inclusive range of record numbers.
struct RangeEntry {
  int32_t min = 0;
  int32_t max = 0;
  bool operator==(const RangeEntry& o) const { return min == o.min && max == o.max; }
};

// The record numbers received so far, kept as sorted, merged ranges and stored in the RCD file.
class RecordLog {
 public:
  explicit RecordLog(std::string filename);

  void readRCD();
  bool isInRange(int32_t recordNumber) const;
  void writeRCD();
  void addRecordToRanges(int32_t recordNumber);

  const std::vector<RangeEntry>& receivedRanges() const { return mReceivedRanges; }
  std::vector<RangeEntry> missingRanges() const;  // the gaps from 0 up to the largest number

  int32_t mFirstRecord = 0;
  int32_t mLastRecord = 0;
  std::string mFilename;

 private:
  std::vector<RangeEntry> mReceivedRanges;
};

}  // namespace RecordRecoveryUtils
