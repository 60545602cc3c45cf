#include "recovery/RecordLog.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/Console.h"
#include "platform/FolderItem.h"
#include "platform/RuntimeException.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace RecordRecoveryUtils {

platform::FolderItem::PathKind RcdPathKind(const std::string& path) {
  return platform::InStr(1, path, "file:") > 0 ? platform::FolderItem::PathURL
                                               : platform::FolderItem::PathPOSIX;
}

namespace {

// Outside the log: the largest signed 32-bit value is never a record number of the log.
constexpr int32_t kBeyondLastRecord = std::numeric_limits<int32_t>::max();

platform::FolderItem RcdItem(const std::string& path) {
  return platform::FolderItem(path, RcdPathKind(path));
}

bool StartsWithNumber(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  if (i < part.size() && part[i] == '+') ++i;
  if (i < part.size() && part[i] == '.') ++i;
  return i < part.size() && part[i] >= '0' && part[i] <= '9';
}

// One part of a token as a record number. A part without a number (empty, blanks, letters) is none: it
// would otherwise read as 0 and mark record 0 received. So is a number outside 0 to 2147483646.
bool ToRecordNumber(std::string_view part, int32_t& out) {
  if (!StartsWithNumber(part)) return false;
  const double value = platform::Val(part);
  if (!(value >= 0.0 && value < static_cast<double>(kBeyondLastRecord))) return false;
  out = static_cast<int32_t>(value);  // truncated toward zero
  return true;
}

// A token of one part n is the range n to n, one of two parts a-b the range a to b; any other adds nothing.
void ParseToken(std::string_view token, std::vector<RangeEntry>& out) {
  const std::size_t dash = token.find('-');
  int32_t min = 0;
  int32_t max = 0;
  if (dash == std::string_view::npos) {
    if (ToRecordNumber(token, min)) out.push_back({min, min});
    return;
  }
  if (token.find('-', dash + 1) != std::string_view::npos) return;
  if (!ToRecordNumber(token.substr(0, dash), min) || !ToRecordNumber(token.substr(dash + 1), max)) return;
  if (min <= max) out.push_back({min, max});
}

void ParseLine(std::string_view line, std::vector<RangeEntry>& out) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    ParseToken(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start),
               out);
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

}  // namespace

RecordLog::RecordLog(std::string filename) : mFilename(std::move(filename)) {}

void RecordLog::readRCD() {
  mReceivedRanges.assign({});
  const platform::FolderItem item = RcdItem(mFilename);
  // Only a file that is not there holds no history. A failed look goes on to the open, whose failure ends
  // the run: an empty log here would have the next writeRCD replace the history with this run's numbers.
  if (item.Examine().kind == platform::FolderItem::Look::Gone) return;
  std::vector<RangeEntry> ranges;
  auto in = platform::TextInputStream::Open(item);
  while (!in->Eof()) ParseLine(in->ReadLine(), ranges);
  in->Close();
  mReceivedRanges.assign(std::move(ranges));
  if (!mReceivedRanges.empty()) {
    mFirstRecord = mReceivedRanges.min();
    mLastRecord = mReceivedRanges.max();
  }
}

bool RecordLog::isInRange(int32_t recordNumber) const {
  return mReceivedRanges.contains(recordNumber);
}

void RecordLog::addRecordToRanges(int32_t recordNumber) {
  if (recordNumber < 0 || recordNumber == kBeyondLastRecord) return;
  if (!mReceivedRanges.add(recordNumber)) return;
  mFirstRecord = mReceivedRanges.min();
  mLastRecord = mReceivedRanges.max();
}

std::vector<RangeEntry> RecordLog::missingRanges() const {
  std::vector<RangeEntry> gaps;
  int32_t next = 0;
  mReceivedRanges.forEach([&](const RangeEntry& r) {
    if (r.min > next) gaps.push_back({next, r.min - 1});
    next = r.max + 1;  // max is at most 2147483646
  });
  return gaps;
}

void RecordLog::writeRCD() {
  if (mReceivedRanges.empty()) return;

  std::string text;
  text.reserve(mReceivedRanges.size() * 24);
  mReceivedRanges.forEach([&text](const RangeEntry& r) {
    text += platform::CStr(r.min);
    text += '-';
    text += platform::CStr(r.max);
    text += platform::EndOfLine;
  });

  const platform::FolderItem item = RcdItem(mFilename);
  platform::AtomicFile file(item);
  // Reported, then raised: a run must not archive raw files whose numbers never reached the file.
  switch (file.Open()) {
    case platform::AtomicFile::OpenResult::CannotName:
      platform::Print("couldnt create tmp file");
      throw platform::IOException(file.OpenError(),
                                  "writeRCD no name for a new file beside " + item.NativePath());
    case platform::AtomicFile::OpenResult::CannotCreate:
      platform::Print("couldnt create tmp file 2");
      throw platform::IOException(file.OpenError(),
                                  "writeRCD cannot create a new file beside " + item.NativePath());
    case platform::AtomicFile::OpenResult::Ok:
      break;
  }
  file.Write(text);
  file.Commit();
}

}  // namespace RecordRecoveryUtils
