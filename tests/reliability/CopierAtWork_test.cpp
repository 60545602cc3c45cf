// A copier may work beside the run while it moves a raw file into the archive: append to the file, write it
// over in place, cut it, point its link elsewhere, or rename a new download onto its name (as rsync and mv
// do). The SyncTrace library holds the run at one step of the move while a shell command does that: the
// move's own open of the raw file, the hidden copy's creation or flush, the same-bytes comparison's open of
// the archive's file. The archive gets only bytes that were read, and only the entry that was read leaves
// downloads; otherwise the file stays, to be read by the next run. A second file system for the archive
// needs root.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"
#include "support/Traced.h"

namespace reliability {

using testsupport::holds;
using testsupport::tracedWith;

namespace {

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

TEST(CopierAtWork, TheArchiveGetsOnlyTheBytesReadAndOnlyTheEntryReadLeaves) {
  enum class Raw {
    Link,
    File
  };  // a link on one file system; a file moved to an archive on a disk of its own
  enum class Change { Appended, WrittenOver, CutShort, LinkPointedElsewhere, NewDownloadRenamedOnto };
  enum class Hold { CopyOpens, CopyMade, CopyFlushed, SameBytesCompared };
  struct Case {
    const char* name;
    Raw raw;
    Change change;
    Hold hold;
    bool archiveKeepsTheCopy;  // else the archive holds nothing of the name
  };
  // Rows on one file system first: without root, the first row on two file systems skips the rest.
  const std::vector<Case> cases = {
      {"link, its file appended to as the copy is made", Raw::Link, Change::Appended, Hold::CopyMade, false},
      {"link, its file written over as the copy is flushed", Raw::Link, Change::WrittenOver,
       Hold::CopyFlushed, false},
      {"link, its file cut short as the copy is flushed", Raw::Link, Change::CutShort, Hold::CopyFlushed,
       false},
      {"link pointed elsewhere before the copy opens it", Raw::Link, Change::LinkPointedElsewhere,
       Hold::CopyOpens, false},
      {"link pointed elsewhere as the copy is made", Raw::Link, Change::LinkPointedElsewhere, Hold::CopyMade,
       true},
      {"a new download renamed onto the link before the copy opens it", Raw::Link,
       Change::NewDownloadRenamedOnto, Hold::CopyOpens, false},
      {"a new download renamed onto the link as the copy is flushed", Raw::Link,
       Change::NewDownloadRenamedOnto, Hold::CopyFlushed, true},
      {"a new download renamed onto the link during the same-bytes comparison", Raw::Link,
       Change::NewDownloadRenamedOnto, Hold::SameBytesCompared, true},
      {"file appended to as the copy is made", Raw::File, Change::Appended, Hold::CopyMade, false},
      {"file written over as the copy is flushed", Raw::File, Change::WrittenOver, Hold::CopyFlushed, false},
      {"file cut short as the copy is flushed", Raw::File, Change::CutShort, Hold::CopyFlushed, false},
      {"a new download renamed onto the file before the copy opens it", Raw::File,
       Change::NewDownloadRenamedOnto, Hold::CopyOpens, false},
      {"a new download renamed onto the file as the copy is flushed", Raw::File,
       Change::NewDownloadRenamedOnto, Hold::CopyFlushed, true},
      {"a new download renamed onto the file during the same-bytes comparison", Raw::File,
       Change::NewDownloadRenamedOnto, Hold::SameBytesCompared, true},
  };
  const Dataset data = makeDataset(1, 40);
  const RawFile& raw = data.files[0];
  const Dataset newDownload = makeDataset(1, 20, 11);
  const std::string changed = "(WARNING) : File " + raw.name +
                              " changed while it was read: it stays in the downloads folder to be read again "
                              "by the next run.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(Dataset{});
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), c.raw == Raw::File);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string entry = site.downloads() + "/" + raw.name, archived = site.archive() + "/" + raw.name;
    const std::string read = c.raw == Raw::Link ? site.base() + "/stick/" + raw.name : entry;
    writeFile(read, raw.bytes);
    if (c.raw == Raw::Link) fs::create_symlink(read, entry);
    if (c.hold == Hold::SameBytesCompared) writeFile(archived, raw.bytes);  // a stopped move's copy

    // What the copier does, and what then stands at the entry's name.
    const std::string elsewhere = site.base() + "/elsewhere", incoming = site.base() + "/incoming";
    std::string command, nowAtEntry;
    switch (c.change) {
      case Change::Appended:
        command = "printf more >> " + quoted(read);
        nowAtEntry = raw.bytes + "more";
        break;
      case Change::WrittenOver:
        nowAtEntry = std::string(raw.bytes.size(), 'x');
        writeFile(incoming, nowAtEntry);
        command = "cat " + quoted(incoming) + " > " + quoted(read);
        break;
      case Change::CutShort:
        command = "truncate -s 100 " + quoted(read);
        nowAtEntry = raw.bytes.substr(0, 100);
        break;
      case Change::LinkPointedElsewhere:
        nowAtEntry = newDownload.files[0].bytes;
        writeFile(elsewhere, nowAtEntry);
        command = "ln -sfn " + quoted(elsewhere) + " " + quoted(entry);
        break;
      case Change::NewDownloadRenamedOnto:
        nowAtEntry = newDownload.files[0].bytes;
        writeFile(incoming, nowAtEntry);
        command = "mv -f " + quoted(incoming) + " " + quoted(entry);
        break;
    }
    // Where the run is held: the move's open of the raw file comes after the read's own.
    const std::string hidden = site.archive() + "/." + raw.name + ".part";
    std::vector<std::string> settings = {"SYNCTRACE_MEANWHILE=" + command};
    switch (c.hold) {
      case Hold::CopyOpens:
        settings.insert(settings.end(), {"SYNCTRACE_MEANWHILE_AT=open", "SYNCTRACE_MEANWHILE_PATH=" + entry,
                                         "SYNCTRACE_MEANWHILE_SKIP=1"});
        break;
      case Hold::CopyMade:
        settings.insert(settings.end(),
                        {"SYNCTRACE_MEANWHILE_AT=create", "SYNCTRACE_MEANWHILE_PATH=" + hidden});
        break;
      case Hold::CopyFlushed:
        settings.insert(settings.end(),
                        {"SYNCTRACE_MEANWHILE_AT=sync", "SYNCTRACE_MEANWHILE_PATH=" + hidden});
        break;
      case Hold::SameBytesCompared:
        settings.insert(settings.end(),
                        {"SYNCTRACE_MEANWHILE_AT=open", "SYNCTRACE_MEANWHILE_PATH=" + archived});
        break;
    }
    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "meanwhile\t")) << "the copier never worked during the move";

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), changed), 1) << run.err;
    EXPECT_EQ(readFile(entry), nowAtEntry) << "the entry is not what the copier left";
    EXPECT_EQ(fs::is_symlink(entry), c.raw == Raw::Link && c.change != Change::NewDownloadRenamedOnto);
    const std::map<std::string, std::string> archive =
        c.archiveKeepsTheCopy ? std::map<std::string, std::string>{{raw.name, raw.bytes}}
                              : std::map<std::string, std::string>{};
    EXPECT_EQ(snapshot(site).archive, archive)
        << "bytes that were never read, or a hidden copy, in the archive";
    EXPECT_TRUE(holds(readFile(site.data() + "/" + raw.records[0].flatFile()), raw.records[0].flatLine()))
        << "the records were not read";

    // The next run reads what the copier left; where the archive kept the bytes read, that is another file
    // of the same name, for a person to resolve.
    const RunResult next = site.run({"-d", "alpha", "-f"});
    EXPECT_EQ(next.status, c.archiveKeepsTheCopy ? 3 : 0) << next.err;
    EXPECT_EQ(readFile(archived), c.archiveKeepsTheCopy ? raw.bytes : nowAtEntry);
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.archiveKeepsTheCopy);
  }
}

}  // namespace
}  // namespace reliability
