#include "app/App.h"
#include "platform/Date.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "records/FlatFileFolders.h"
#include "records/FlatFileWriter.h"
#include "records/RecordBlock.h"
#include "recovery/RecordLog.h"
#include "settings/FolderUtils.h"

namespace {

const char* const kStays = ": it stays in the downloads folder to be read again by the next run.";

using Look = platform::FolderItem::Look;

using Writers = platform::BinaryStream::Writers;

// Why a raw file stays in downloads: a warning, and whether it stays until a person acts (no later run can
// take it by itself), which cron must hear of through the exit status. No warning: the file goes on.
struct Stay {
  std::string warning;
  bool forAPerson = false;
  explicit operator bool() const { return !warning.empty(); }
};

// A copier that is idle while the file is read leaves no trace in its size or time, yet writes the rest
// later: a file still open for writing is neither read nor archived.
Stay heldForWriting(Writers writers, const std::string& name) {
  if (writers != Writers::Held) return {};
  return {"File " + name + " is still open for writing by another program" + kStays};
}

// Asked at the open, before anything is read. Where writers cannot be seen (a file of another owner, a file
// system without leases), a file modified within the last minute, or stamped a little later than now, may
// still be arriving from an idle copier. A change after the open is caught by the stamp check before the
// archive step. A stamp more than a minute ahead comes from no copy under way on this clock (a source whose
// clock runs ahead, a wrong clock here): waiting would last as long as the clock stays wrong.
Stay notYetToBeRead(const platform::BinaryStream& stream, const std::string& name) {
  const Writers writers = stream.ProbeWriters();
  if (writers != Writers::Unknown) return heldForWriting(writers, name);
  const auto modified = stream.OpenedStamp().ModifiedAt();
  if (modified > stream.OpenedAt() + std::chrono::minutes(1)) {
    const std::string stamp = platform::Date::Local(stream.OpenedStamp().modifiedSeconds).SQLDateTime();
    return {"File " + name + " is stamped " + stamp +
                ", more than a minute ahead of this machine's clock, and its writers cannot be checked: it "
                "stays in the downloads folder until its time or this machine's clock is set right.",
            true};
  }
  if (modified > stream.OpenedAt() - std::chrono::minutes(1))
    return {"File " + name + " was modified less than a minute ago and its writers cannot be checked" +
            kStays};
  return {};
}

std::string changedWhileRead(const std::string& name) {
  return "File " + name + " changed while it was read" + kStays;
}

// No warning when the file was read to the end it had at open and still stands as it was then; otherwise
// the warning that keeps it in downloads, so that the next run reads what this one missed. A file written
// over in place while it was read (a new download copied onto the same name) ends early or fails part-way:
// it changed, and its read error says nothing of the disk. Only a file that stands as it was at open has a
// read error, which may come back on every run (a bad sector, a broken share).
Stay whyNotWhole(const platform::BinaryStream& stream, const platform::FolderItem& file,
                 const std::string& name) {
  const platform::FileStamp& opened = stream.OpenedStamp();
  platform::FileStamp now;
  const bool looked = file.Stamp(now);
  bool changed;
  if (!stream.Failed()) {
    // A stream whose file shrank under it ends early, without a failure.
    changed = stream.Length() != opened.size || !looked || now != opened;
  } else {
    // Where the file cannot be looked at either, the disk or share may be failing under it: only a file
    // that is gone has surely changed.
    changed = looked ? now != opened : file.Examine().kind == Look::Gone;
  }
  if (changed) return {changedWhileRead(name)};
  if (stream.Failed()) return {"Read error in file " + name + kStays, true};
  return heldForWriting(stream.ProbeWriters(), name);
}

// Whether the two folders are surely two: both looked at, and another device or inode. Downloads linked or
// bind-mounted onto the archive is one folder, where each raw file is its own "archived copy".
bool areTwoFolders(const platform::FolderItem& one, const platform::FolderItem& other) {
  platform::FileStamp a, b;
  return one.Stamp(a) && other.Stamp(b) && (a.device != b.device || a.inode != b.inode);
}

// Moves the raw file into the archive; the move never replaces a file there. A file of its name already
// there with the same bytes is what a move across file systems leaves when it is stopped between its copy
// and its removal: the move is finished. Only the file that was read goes into the archive, and only the
// entry that was read leaves downloads: a copier may append to it, write it over or rename a new download
// onto its name at any moment. True when the file stays in downloads until a person resolves why: no later
// run can archive it either.
bool archiveRawFile(platform::LogSink& log, platform::FolderItem& file, const platform::FolderItem& downloads,
                    const platform::FolderItem& archive, const std::string& name,
                    const platform::ReadStamp& read) {
  using Moved = platform::FolderItem::MoveResult;
  try {
    // A listed name: never empty, "." or "..", nor holding "/", so it always names a child.
    const platform::FolderItemPtr target = archive.Child(name);
    // The look spares a copy across file systems when the name is taken. One that fails, or comes too
    // early, loses nothing: the move itself refuses a name that is taken.
    Look look = target->ExamineEntry();
    if (look.kind == Look::Gone || look.kind == Look::CannotBeExamined) {
      const Moved moved = file.MoveFileTo(archive, read);
      if (moved == Moved::Moved) return false;
      if (moved == Moved::Changed) {
        log.LogNewMessage("WARNING", changedWhileRead(name));
        return false;
      }
      look = target->ExamineEntry();
    }
    // Only a regular file of the archive's own, in a folder apart from downloads: removing the downloads
    // copy must not take the archived bytes away.
    if (look.kind == Look::RegularFile && areTwoFolders(downloads, archive) && file.SameBytesAs(*target)) {
      if (!file.RemoveIfStill(read.entry)) {
        log.LogNewMessage("WARNING", changedWhileRead(name));
        return false;
      }
      log.LogNewMessage("INFO", "Archive already holds file:" + name +
                                    " with the same bytes, removed from the downloads folder");
      return false;
    }
    log.LogNewMessage(
        "WARNING", "Name conflict! A file with same name (" + name + ") is already in the archive folder.");
    log.LogNewMessage(
        "WARNING",
        "File not transfered from downloads to archive for safety. You will need to resolve this manually.");
  } catch (const platform::IOException& e) {
    log.LogNewMessage("FATAL", e.Message + " cant move datafile to archive folder:" + e.Reason);
  }
  return true;
}

}  // namespace

bool App::processDownloads(const platform::FolderItemPtr& downloads, const platform::FolderItemPtr& data,
                           const platform::FolderItemPtr& archive) {
  int32_t taken = 0;
  bool leftForAPerson = false;
  const auto leave = [&](const Stay& stay) {
    LogNewMessage("WARNING", stay.warning);
    leftForAPerson = leftForAPerson || stay.forAPerson;
  };
  // From the last entry to the first: a file that leaves the folder never renumbers those still to come.
  const int count = downloads->Count();
  // A bad block of the folder or a stale share: what was listed is still read, and a person must hear that
  // the rest may wait there unread, on every run until it is mended.
  if (const int err = downloads->ListingError()) {
    LogNewMessage("WARNING", "The downloads folder cannot be listed (" + platform::SystemText(err) +
                                 "): raw files in it may stay there unread until it can be.");
    leftForAPerson = true;
  }
  for (int n = count; n >= 1; --n) {
    platform::FolderItemPtr entry = downloads->Item(n);
    if (!entry) continue;
    const std::string name = entry->Name();
    if (!FolderUtils::startsWith(name, "raw.") && !FolderUtils::endsWith(name, ".DAT")) continue;

    // A FIFO would block the open for ever and a folder would end the run: only files are opened. They are
    // counted all the same, as every entry that passes the filter is.
    ++taken;
    const Look look = entry->Examine();
    if (look.kind == Look::NotRegularFile) {
      LogNewMessage("WARNING", "Not a regular file, left in the downloads folder:" + name);
      continue;
    }

    LogNewMessage("INFO", "Processing file:" + name);
    if (look.kind == Look::Gone) continue;
    // A downloads folder without the search right, a bad disk, a broken share: it may fail so on every run.
    if (look.kind == Look::CannotBeExamined) {
      leave({"File " + name + " cannot be examined (" + platform::SystemText(look.errorNumber) + ")" + kStays,
             true});
      continue;
    }

    // The entry itself is looked at before the open, so that one put at the name later never passes for it.
    platform::ReadStamp read;
    entry->EntryStamp(read.entry);
    const auto stream = platform::BinaryStream::Open(*entry);
    read.file = stream->OpenedStamp();
    if (const Stay stay = notYetToBeRead(*stream, name)) {
      leave(stay);
      continue;
    }
    // A record whose day file the file system refused stays out of the RCD file, and its raw file in
    // downloads, so that a later run writes its line (with -i too).
    bool lineRefused = false;
    while (!stream->Eof()) {
      platform::MutableMemoryBlock block = getNextRecord(*stream);
      if (block.Size() <= records::kHeaderSize) continue;
      ++mRecordsEncountered;
      const bool refused =
          mDoFlatfiles && writeRecordToFile(data, block, true) == records::FlatFileResult::Refused;
      if (mDoDatabase) writeRecordToDatabase(block);
      lineRefused = lineRefused || refused;
      // Numbers from 2147483648 on arrive negative, and the log ignores them.
      if (!refused)
        mExtractRecordLog->addRecordToRanges(static_cast<int32_t>(records::RecordNumberOf(block)));
    }
    // The RCD file on disk must never name a record whose flat-file line is not on disk yet.
    mFlatFileFolders->SyncWritten();
    mExtractRecordLog->writeRCD();

    // Asked on the open stream, as late as can be before the move: a writer may have opened the file since.
    Stay stay = whyNotWhole(*stream, *entry, name);
    stream->Close();
    // The file system may refuse the day file on every run until someone removes the cause.
    if (!stay && lineRefused)
      stay = {"Some records of file " + name + " could not be written to the flat files" + kStays, true};
    if (stay) {
      leave(stay);
      continue;
    }

    LogNewMessage("INFO", "Archive file:" + name);
    if (archiveRawFile(*this, *entry, *downloads, *archive, name, read)) leftForAPerson = true;
  }
  if (taken == 0) {
    LogNewMessage("INFO", "No raw files found to process.");
  } else {
    LogNewMessage("INFO", "Processed and archived " + platform::CStr(taken) + " raw files");
  }
  return leftForAPerson;
}
