#include "records/FlatFileWriter.h"

#include <cerrno>
#include <memory>
#include <string>

#include "app/settings/FolderUtils.h"
#include "platform/RuntimeException.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "records/PayloadText.h"
#include "records/RecordBlock.h"
#include "records/TimeFormat.h"

namespace records {

namespace {

// The instrument's folder under dataFolder, created when missing; no item for a name that is not a plain
// folder name. A folder that fails its check is logged and the datafile is still tried.
platform::FolderItemPtr InstrumentFolder(platform::LogSink& log, const platform::FolderItem& dataFolder,
                                         const std::string& instrument) {
  platform::FolderItemPtr folder = dataFolder.Child(instrument);
  if (folder && !folder->Exists()) folder->CreateAsFolder();  // a failure shows in the check below
  try {
    FolderUtils::checkfolder(folder, true);
  } catch (const FolderUtils::FolderUtilsException& e) {
    log.LogNewMessage("FATAL", e.Message + " (target is missing the instrument folder:" + instrument + " )");
  }
  return folder;
}

// Opens the day's datafile for appending, or creates it. Raises IOException.
std::unique_ptr<platform::BinaryStream> OpenDatafile(const platform::FolderItemPtr& folder,
                                                     const std::string& instrument, uint32_t timestamp) {
  if (!folder) {
    // Child refused the instrument text as a folder name: nothing may be written outside the data folder.
    throw platform::IOException(EINVAL, "no folder item for the instrument name \"" + instrument + "\"");
  }
  const platform::FolderItemPtr file = folder->Child(UnixSecondsToYearYearday(timestamp));
  if (!file->Exists()) return platform::BinaryStream::Create(*file, false);
  std::unique_ptr<platform::BinaryStream> stream = platform::BinaryStream::Open(*file, true);
  stream->SetPosition(stream->Length());
  return stream;
}

void AppendTimeColumn(std::string& line, const std::string& timeFormat, uint32_t timestamp) {
  if (platform::EqualsNoCase(timeFormat, "RAW")) {
    AppendRawFormat(line, timestamp);
  } else if (platform::EqualsNoCase(timeFormat, "USEC")) {
    line += platform::CStr(timestamp);
  } else if (platform::EqualsNoCase(timeFormat, "YRDAYDECIMAL")) {
    AppendDecimalYearday(line, timestamp);
  } else {
    AppendISO8601Format(line, timestamp);  // "ISO8061" and every other value
  }
}

// Writes bytes and flushes them to disk; on failure cuts the file back to lengthBefore, so no partial
// record stays, and raises the IOException.
void WriteWhole(platform::BinaryStream& stream, std::string_view bytes, uint64_t lengthBefore) {
  try {
    stream.Write(bytes);
    stream.Flush();
  } catch (const platform::IOException&) {
    try {
      stream.Truncate(lengthBefore);
    } catch (const platform::IOException&) {
      // The write's failure is the one to report.
    }
    throw;
  }
}

}  // namespace

bool writeRecordToFile(const FlatFileContext& context, const platform::FolderItemPtr& dataFolder,
                       const platform::MutableMemoryBlock& block, bool text) {
  const RecordFields fields = ReadRecordFields(block);
  if (context.ignoreDuplicates && context.recordLog &&
      context.recordLog->isInRange(static_cast<int32_t>(fields.RecordNumber))) {
    return false;
  }
  const std::string& instrument = fields.InstrumentID;
  const platform::FolderItemPtr folder = InstrumentFolder(context.log, *dataFolder, instrument);

  std::unique_ptr<platform::BinaryStream> stream;
  try {
    stream = OpenDatafile(folder, instrument, fields.Timestamp);
  } catch (const platform::IOException& e) {
    context.log.LogNewMessage(
        "FATAL", e.Message + " cant create datafile in instrument folder:" + instrument + " )" + e.Reason);
    return false;
  }
  const uint64_t lengthBefore = stream->Position();

  if (!text) {
    try {
      WriteWhole(*stream, block.View(), lengthBefore);
    } catch (const platform::IOException& e) {
      context.log.LogNewMessage("FATAL",
                                e.Message + " (write failed for stream:" + instrument + " ) " + e.Reason);
    }
    stream->Close();
    return false;
  }

  const std::string timeFormat = context.config.Get("TimeFormat").ToText();
  const std::string_view payload = Payload(block);
  std::string line;
  line.reserve(32 + 2 * payload.size());
  AppendTimeColumn(line, timeFormat, fields.Timestamp);
  line += ',';
  WarnIfUnrecognizedType(context.log, "writeRecordToFile()", fields);
  if (IsTextPayload(fields.TypeByte)) {
    line += payload;  // every byte, 0 and LF included
  } else {
    AppendHex(line, payload);
  }
  line += '\n';

  WriteWhole(*stream, line, lengthBefore);
  stream->Close();
  return true;
}

}  // namespace records
