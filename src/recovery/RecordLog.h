#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FolderItem.h"
#include "recovery/RangeSet.h"

namespace RecordRecoveryUtils {

// How the RCD file's path is read: a path holding "file:" anywhere is a file URL, any other a POSIX path.
platform::FolderItem::PathKind RcdPathKind(const std::string& path);

// The record numbers received so far, kept as sorted, merged ranges and stored in the RCD file.
// Record numbers run from 0 to 2147483646; negative numbers and 2147483647 are never logged.
//
// The ranges stay canonical after every operation (ascending, no two overlapping or touching), so a lookup
// and an addition cost O(log ranges) in any order of arrival.
class RecordLog {
 public:
  explicit RecordLog(std::string filename);

  // Replaces the ranges by those of the RCD file; a missing file leaves the log empty. An existing file that
  // cannot be read raises platform::IOException, a path the platform cannot take UnsupportedFormatException.
  void readRCD();
  bool isInRange(int32_t recordNumber) const;
  // Replaces the RCD file whole (new file beside it, flushed, renamed over it); nothing when the log is
  // empty. A new file that cannot be named or created is reported on standard output; that and every later
  // failure raise platform::IOException, the log in memory unchanged. No new file is ever left behind.
  void writeRCD();
  void addRecordToRanges(int32_t recordNumber);

  std::vector<RangeEntry> receivedRanges() const { return mReceivedRanges.ranges(); }
  bool empty() const { return mReceivedRanges.empty(); }
  std::vector<RangeEntry> missingRanges() const;  // the gaps from 0 up to the largest number

  // The span of receivedRanges; both keep their values while the log is empty.
  int32_t mFirstRecord = 0;
  int32_t mLastRecord = 0;
  std::string mFilename;

 private:
  RangeSet mReceivedRanges;
};

}  // namespace RecordRecoveryUtils
