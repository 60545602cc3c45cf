#include "records/FlatFileWriter.h"

#include <cerrno>
#include <memory>
#include <string>

#include "platform/RuntimeException.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "records/PayloadText.h"
#include "records/RecordBlock.h"
#include "records/TimeFormat.h"
#include "settings/FolderUtils.h"

namespace records {

namespace {

// Checks the instrument folder with write access; a failure is logged, and the day file is still tried.
bool CheckInstrumentFolder(platform::LogSink& log, const platform::FolderItemPtr& folder,
                           const std::string& instrument) {
  try {
    return FolderUtils::checkfolder(folder, true);
  } catch (const FolderUtils::FolderUtilsException& e) {
    log.LogNewMessage("FATAL", e.Message + " (target is missing the instrument folder:" + instrument + " )");
    return false;
  }
}

// The full steps: the instrument folder is created when missing and checked, then the day file is opened
// for reading and writing or created. Raises IOException when the day file can be neither.
std::unique_ptr<platform::BinaryStream> PrepareDatafile(platform::LogSink& log, FlatFileFolders& folders,
                                                        FlatFileFolders::Instrument& entry,
                                                        const platform::FolderItemPtr& file,
                                                        const std::string& instrument) {
  if (entry.folder && !entry.folder->Exists()) {
    entry.folder->CreateAsFolder();  // a failure shows in the check
    if (entry.folder->LastErrorCode() == 0) folders.Made(entry.folder);
  }
  entry.checked = CheckInstrumentFolder(log, entry.folder, instrument);
  if (!file) {
    // Child refused the instrument text as a folder name: nothing may be written outside the data folder.
    throw platform::IOException(EINVAL, "no folder item for the instrument name \"" + instrument + "\"");
  }
  // Anything that stands at the name, a link included, and a look that fails go to the open, which refuses
  // a link (ELOOP): a line is never appended to, nor a partial line cut from, a file elsewhere. The file is
  // made new (never through a link either) where nothing stands: where the look or the open finds nothing,
  // or a part of the path is no folder, which the create then names.
  using Look = platform::FolderItem::Look;
  const Look look = file->ExamineEntry();
  if (look.kind != Look::Gone && look.errorNumber != ENOTDIR) {
    try {
      return platform::BinaryStream::Open(*file, true);
    } catch (const platform::IOException& e) {
      if (e.ErrorNumber != ENOENT) throw;
    }
  }
  auto stream = platform::BinaryStream::Create(*file, false);
  folders.Made(file);
  return stream;
}

// Opens the record's day file, positioned at its end. Nearly every record goes to a day file that exists,
// and opening it first proves that its folder exists and is a folder: then only the access tests of the
// folder check remain, and none once the folder has passed its check in this run. Any other case takes the
// full steps, which decide and report as they would have alone. Raises IOException as PrepareDatafile does.
std::unique_ptr<platform::BinaryStream> OpenDatafile(platform::LogSink& log, FlatFileFolders& folders,
                                                     FlatFileFolders::Instrument& entry,
                                                     const std::string& instrument, uint32_t timestamp) {
  const platform::FolderItemPtr& file = FlatFileFolders::DayFile(entry, timestamp);
  std::unique_ptr<platform::BinaryStream> stream;
  if (file) {
    try {
      stream = platform::BinaryStream::Open(*file, true);
    } catch (const platform::IOException&) {
      // Missing or not to be opened: the full steps find out which and report it.
    }
  }
  if (!stream) {
    stream = PrepareDatafile(log, folders, entry, file, instrument);
  } else if (!entry.checked) {
    entry.checked = (entry.folder->IsReadable() && entry.folder->IsWriteable()) ||
                    CheckInstrumentFolder(log, entry.folder, instrument);
  }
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

// Writes bytes and hands them to the system; on failure cuts the file back to lengthBefore, so no partial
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

// The length of the file's whole lines: up to and including its last LF, 0 when it holds none. Reads the
// last byte alone when the file ends with LF, else backwards in chunks until an LF turns up.
uint64_t WholeLinesLength(platform::BinaryStream& stream) {
  constexpr uint64_t kChunk = 1 << 16;
  uint64_t end = stream.Length();
  if (end == 0) return 0;
  stream.SetPosition(end - 1);
  if (stream.ReadUInt8() == '\n') return end;
  while (end > 0) {
    const uint64_t start = end > kChunk ? end - kChunk : 0;
    stream.SetPosition(start);
    const std::string bytes = stream.Read(static_cast<std::size_t>(end - start));
    if (const std::size_t lf = bytes.rfind('\n'); lf != std::string::npos) return start + lf + 1;
    end = start;
  }
  return 0;
}

// A day file that does not end with LF holds the fragment of a line an earlier run never finished (killed
// mid-write, or a power cut that kept a torn or zero-filled end). Its record is not in the RCD file, so its
// raw file will be read again: the fragment is cut off rather than joined to the next line.
void CutPartialLine(platform::LogSink& log, platform::BinaryStream& stream,
                    const platform::FolderItem& file) {
  const uint64_t length = stream.Length();
  const uint64_t whole = WholeLinesLength(stream);
  if (whole < length) {
    stream.Truncate(whole);
    log.LogNewMessage("WARNING", "Day file " + file.NativePath() +
                                     " ended in a partial line: " + platform::CStr(length - whole) +
                                     " bytes after its last line end cut off.");
  }
  stream.SetPosition(stream.Length());
}

}  // namespace

FlatFileResult writeRecordToFile(const FlatFileContext& context, const platform::FolderItemPtr& dataFolder,
                                 const platform::MutableMemoryBlock& block, bool text) {
  const RecordFields fields = ReadRecordFields(block);
  if (context.ignoreDuplicates && context.recordLog &&
      context.recordLog->isInRange(static_cast<int32_t>(fields.RecordNumber))) {
    return FlatFileResult::NotWritten;
  }
  FlatFileFolders once;  // a record without the run's folders checks everything afresh
  FlatFileFolders& folders = context.folders ? *context.folders : once;
  const std::string& instrument = fields.InstrumentID;
  FlatFileFolders::Instrument& entry = folders.For(dataFolder, instrument);

  std::unique_ptr<platform::BinaryStream> stream;
  try {
    stream = OpenDatafile(context.log, folders, entry, instrument, fields.Timestamp);
  } catch (const platform::IOException& e) {
    context.log.LogNewMessage(
        "FATAL", e.Message + " cant create datafile in instrument folder:" + instrument + " )" + e.Reason);
    // Without a day file item the name can never name a folder; anything else may pass once its cause does.
    return entry.file ? FlatFileResult::Refused : FlatFileResult::LeftOut;
  }
  uint64_t lengthBefore = stream->Position();
  folders.Written(entry);

  if (!text) {
    try {
      WriteWhole(*stream, block.View(), lengthBefore);
    } catch (const platform::IOException& e) {
      context.log.LogNewMessage("FATAL",
                                e.Message + " (write failed for stream:" + instrument + " ) " + e.Reason);
    }
    stream->Close();
    return FlatFileResult::NotWritten;
  }

  const std::string timeFormat = context.config.Get("TimeFormat").ToText();  // afresh for every record
  const std::string_view payload = Payload(block);
  std::string& line = folders.line;
  line.clear();
  AppendTimeColumn(line, timeFormat, fields.Timestamp);
  line += ',';
  WarnIfUnrecognizedType(context.log, "writeRecordToFile()", fields);
  if (IsTextPayload(fields.TypeByte)) {
    line += payload;  // every byte, 0 and LF included
  } else {
    AppendHex(line, payload);
  }
  line += '\n';

  if (folders.FirstAppend(entry)) {
    CutPartialLine(context.log, *stream, *entry.file);
    lengthBefore = stream->Position();
  }
  WriteWhole(*stream, line, lengthBefore);
  stream->Close();
  return FlatFileResult::Written;
}

}  // namespace records
