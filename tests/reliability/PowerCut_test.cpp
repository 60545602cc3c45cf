// A power cut keeps only what was flushed to disk. The run's file operations, traced in order by the
// SyncTrace library under LD_PRELOAD, show that the RCD file is never replaced while a day file written since
// its last replacement (or a folder that gained a day file or an instrument folder) is not flushed yet; that
// each such file is flushed once per raw file, not per record; and that a failed flush ends the run before
// the RCD file is replaced, so that nothing is lost and the next run completes the work. The RCD file and the
// preferences file are each replaced by a new file flushed before its rename, in a folder flushed after it. A
// raw file moved into an archive on another file system is on disk there before it leaves downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"
#include "support/EnvVar.h"

namespace reliability {
namespace {

using testsupport::EnvVar;

// What happened to the flat files between two replacements of the RCD file (or after the last one).
struct Interval {
  std::map<std::string, int> writes;  // day file -> writes
  std::map<std::string, int> syncs;   // day file or folder under the data folder -> flushes
};

struct Trace {
  std::vector<std::string> faults;      // promises the order broke
  std::vector<Interval> intervals;      // intervals.size() - 1 replacements of the RCD file
  std::map<std::string, int> replaced;  // file replaced by a rename (RCD, preferences) -> renames
  int failedSyncs = 0;
  std::vector<std::string> failedSyncFiles;  // the files of those failed flushes, in order
  // Every write, flush, rename and removal in order, its fields as traced but a descriptor by its path.
  std::vector<std::vector<std::string>> steps;
};

std::string parentOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// A folder may be opened by its name with a slash at the end.
std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Replays the trace: which day files hold lines that are not on disk, and which folders hold entries that are
// not, at each replacement of the RCD file. Each file of replacedFiles must be replaced by a new file flushed
// since its last write, and its folder flushed after the rename, before the next rename (what relies on it,
// such as the archive move of the raw file that the RCD file now names) and before the run ends.
Trace readTrace(const std::string& text, const std::string& data, const std::string& rcd,
                const std::set<std::string>& replacedFiles) {
  Trace trace;
  trace.intervals.emplace_back();
  const auto under = [&data](const std::string& path) { return path.rfind(data + "/", 0) == 0; };
  std::map<int, std::string> files;
  std::set<std::string> unflushedFiles, unflushedFolders;
  std::set<std::string> flushed;                  // files flushed since their last write
  std::map<std::string, std::string> newEntries;  // folder not flushed since a rename -> the file replaced
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    const std::string& op = f.at(0);
    Interval& now = trace.intervals.back();
    if (op == "open") {
      files[std::stoi(f.at(1))] = f.at(3);
      if (f.at(2) == "1" && under(f.at(3))) unflushedFolders.insert(parentOf(f.at(3)));
    } else if (op == "mkdir") {
      if (under(f.at(1))) unflushedFolders.insert(parentOf(f.at(1)));
    } else if (op == "close") {
      files.erase(std::stoi(f.at(1)));
    } else if (op == "write" || op == "sync") {
      const auto file = files.find(std::stoi(f.at(1)));
      if (file == files.end()) continue;
      const std::string& path = file->second;
      trace.steps.push_back({op, path});
      if (op == "write") flushed.erase(path);
      if (op == "write" && under(path)) {
        unflushedFiles.insert(path);
        ++now.writes[path];
      } else if (op == "sync") {
        flushed.insert(path);
        newEntries.erase(withoutSlash(path));
        unflushedFiles.erase(path);
        unflushedFolders.erase(path);
        if (path == data || under(path)) ++now.syncs[path];
      }
    } else if (op == "syncfail") {
      ++trace.failedSyncs;
      const auto file = files.find(std::stoi(f.at(1)));
      trace.failedSyncFiles.push_back(file == files.end() ? "?" : file->second);
    } else if (op == "unlink") {
      trace.steps.push_back(f);
    } else if (op == "rename") {
      trace.steps.push_back(f);
      if (trace.failedSyncs > 0)
        trace.faults.push_back("after a failed flush: rename " + f.at(1) + " " + f.at(2));
      for (const auto& [folder, file] : newEntries)
        trace.faults.push_back(file + " replaced, but its folder not flushed before rename " + f.at(1));
      newEntries.clear();
      if (replacedFiles.count(f.at(2))) {
        ++trace.replaced[f.at(2)];
        if (!flushed.count(f.at(1)))
          trace.faults.push_back(f.at(2) + " replaced by a new file not flushed: " + f.at(1));
        newEntries[parentOf(f.at(2))] = f.at(2);
      }
      if (f.at(2) != rcd) continue;
      for (const std::string& path : unflushedFiles)
        trace.faults.push_back("RCD file replaced before " + path);
      for (const std::string& path : unflushedFolders)
        trace.faults.push_back("RCD file replaced before the folder " + path);
      trace.intervals.emplace_back();
    }
  }
  for (const auto& [folder, file] : newEntries)
    trace.faults.push_back(file + " replaced, but its folder not flushed by the end of the run");
  return trace;
}

// Raw files whose records alternate between two instruments and three UTC days, so that each raw file
// writes six day files, each of them again and again with other day files in between.
Dataset alternatingDays(int files, int perFile) {
  Dataset data;
  uint32_t number = 1;
  for (int n = 0; n < files; ++n) {
    RawFile file;
    file.name = "raw.00" + std::to_string(n + 1);
    rawgen::RawFileBuilder builder;
    for (int k = 0; k < perFile; ++k, ++number) {
      Record r;
      r.instrument = "inst" + std::to_string(number % 2);
      r.number = number;
      r.timestamp = 1500000000u + (number % 3) * 86400u + number;
      r.payload = "record " + std::to_string(number);
      rawgen::Frame frame;
      frame.instrument = "INST" + std::to_string(number % 2);
      frame.recordNumber = r.number;
      frame.timestamp = r.timestamp;
      frame.payload = r.payload;
      builder.AddFrame(frame);
      file.records.push_back(r);
    }
    file.bytes = builder.Bytes();
    data.files.push_back(file);
  }
  return data;
}

class PowerCut : public ::testing::Test {
 protected:
  // A traced run on the fixture's site, or on one of a table's rows.
  RunResult tracedRun(const std::vector<std::string>& args) { return tracedRun(site, args); }
  static RunResult tracedRun(const Site& on, const std::vector<std::string>& args) {
    const EnvVar preload("LD_PRELOAD", SYNCTRACE_PRELOAD);
    const EnvVar log("SYNCTRACE_LOG", tracePath(on));
    return on.run(args);
  }
  // A traced run with flat files over data that completes the work; its trace, which holds no fault.
  void completeTracedRun(const Dataset& data, Trace& t) {
    site.setUp(data);
    const RunResult run = tracedRun({"-d", "alpha", "-f"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(problems(snapshot(site), data, true), "");
    t = trace();
    EXPECT_EQ(t.faults, std::vector<std::string>{});
  }
  static std::string tracePath(const Site& on) { return on.base() + "/sync.trace"; }
  Trace trace() const { return traceOf(site); }
  static Trace traceOf(const Site& on) {
    return readTrace(readFile(tracePath(on)), on.data(), on.rcdFile(), {on.rcdFile(), on.prefsFile()});
  }

  Site site;
};

TEST_F(PowerCut, EachDayFileIsFlushedOncePerRawFileBeforeTheRcdFileNamesItsRecords) {
  const Dataset data = alternatingDays(2, 60);
  Trace t;
  ASSERT_NO_FATAL_FAILURE(completeTracedRun(data, t));
  ASSERT_EQ(t.intervals.size(), 3u) << "one replacement of the RCD file per raw file";
  for (std::size_t i = 0; i < 2; ++i) {
    const Interval& raw = t.intervals[i];
    EXPECT_EQ(raw.writes.size(), 6u) << "raw file " << i;
    for (const auto& [file, writes] : raw.writes) {
      EXPECT_EQ(writes, 10) << file;  // one line, one write
      EXPECT_EQ(raw.syncs.count(file) ? raw.syncs.at(file) : 0, 1) << file;
    }
    for (const auto& [path, syncs] : raw.syncs) {
      EXPECT_EQ(syncs, 1) << path;
      // Beyond the day files written, only the folders that gained an entry: the first raw file made them.
      EXPECT_TRUE(raw.writes.count(path) || i == 0) << path << " flushed although nothing new is in it";
    }
  }
  EXPECT_EQ(t.intervals[0].syncs.size(), 6u + 2 + 1) << "day files, instrument folders, data folder";
  EXPECT_TRUE(t.intervals[2].writes.empty());
}

// Every traced run checks these replacements; here they are seen to happen: the preferences file once (the
// run adds the keys it lacks), the RCD file once per raw file.
TEST_F(PowerCut, TheRcdFileAndThePreferencesAreReplacedByAFlushedFileInAFlushedFolder) {
  const Dataset data = alternatingDays(2, 6);
  Trace t;
  ASSERT_NO_FATAL_FAILURE(completeTracedRun(data, t));
  EXPECT_EQ(t.replaced, (std::map<std::string, int>{{site.rcdFile(), 2}, {site.prefsFile(), 1}}));
}

TEST_F(PowerCut, AFailedFlushEndsTheRunBeforeTheRcdFileAndTheNextRunCompletes) {
  const Dataset data = alternatingDays(3, 60);
  site.setUp(data);
  {
    // The three day files of inst1 flush for the first raw file, and the first of them fails for the second.
    const EnvVar fail("SYNCTRACE_FAIL_SYNC", "/data/inst1/");
    const EnvVar skip("SYNCTRACE_FAIL_SKIP", "3");
    const RunResult run = tracedRun({"-d", "alpha", "-f"});
    EXPECT_EQ(run.status, 2) << run.err;
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back().rfind("Unhandled IOException: Input/output error", 0), 0u) << run.err;
  }
  const Trace t = trace();
  EXPECT_EQ(t.failedSyncs, 1);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
  EXPECT_EQ(t.intervals.size(), 2u) << "the RCD file was replaced for the first raw file alone";

  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, data, false), "");
  EXPECT_EQ(after.archive.size(), 1u);
  EXPECT_EQ(after.archive.count("raw.003"), 1u);
  EXPECT_EQ(after.downloads.count("raw.002"), 1u) << "the raw file whose flush failed stays in downloads";
  EXPECT_EQ(after.rcd, "121-180\n");

  const RunResult next = site.run({"-d", "alpha", "-f"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(problems(snapshot(site), data, true), "");
}

// A file system that has no flush for files (EINVAL) is used all the same: there is nothing more to wait
// for. Any other failure of a day file's flush (a flush the file system does not offer for this file, an I/O
// error) may leave its lines off the disk: the run ends before the RCD file names them.
TEST_F(PowerCut, ADayFileWhoseFlushFailsIsPassedOverOnlyWhereFilesHaveNoFlush) {
  struct Case {
    const char* error;
    const char* text;  // the system's text for it; none when the run passes it over
  };
  const std::vector<Case> cases = {
      {"EINVAL", nullptr},
      {"EOPNOTSUPP", "Operation not supported"},
      {"EIO", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Site each;
    const Dataset data = alternatingDays(1, 6);
    each.setUp(data);
    const std::string dayFile = each.data() + "/" + data.files[0].records[0].flatFile();
    RunResult run;
    {
      const EnvVar fail("SYNCTRACE_FAIL_SYNC", dayFile);
      const EnvVar error("SYNCTRACE_FAIL_SYNC_ERRNO", c.error);
      run = tracedRun(each, {"-d", "alpha", "-f"});
    }
    const Trace t = traceOf(each);
    ASSERT_EQ(t.failedSyncFiles, std::vector<std::string>{dayFile}) << "the day file's flush never failed";

    const Snapshot after = snapshot(each);
    EXPECT_EQ(problems(after, data, !c.text), "");
    if (!c.text) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(after.archive.count("raw.001"), 1u);
      EXPECT_EQ(after.rcd, "1-6\n");
      continue;
    }
    EXPECT_EQ(run.status, 2) << run.err;
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(),
              std::string("Unhandled IOException: ") + c.text + " (SyncToDisk " + dayFile + ")");
    EXPECT_EQ(t.faults, std::vector<std::string>{});
    EXPECT_EQ(after.downloads.count("raw.001"), 1u) << "the raw file whose flush failed stays in downloads";
    EXPECT_EQ(after.rcd, "");
  }
}

// A file system that cannot flush folders is used all the same, but a folder flush that fails for another
// reason (here an I/O error) is still its step's failure: the preferences save says it failed, and the run
// ends before the RCD file names a record whose new day file may not be on disk.
TEST_F(PowerCut, AFolderFlushThatFailsWithAnIOErrorStillFailsItsStep) {
  const Dataset data = alternatingDays(2, 6);
  site.setUp(data);
  {
    const EnvVar fail("SYNCTRACE_FAIL_FOLDER_SYNC", "EIO");
    const RunResult run = tracedRun({"-d", "alpha", "-f"});
    ASSERT_NE(readFile(tracePath(site)).find("foldersyncfail\t" + site.data() + "\n"), std::string::npos)
        << "the data folder's flush never failed";
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), "(WARNING) : Preferences save failed."),
              run.log.end())
        << run.err;
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "Unhandled IOException: Input/output error (SyncToDisk " + site.data() + ")");
  }
  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, data, false), "");
  EXPECT_FALSE(after.hasRcd);
  EXPECT_EQ(after.downloads.size(), data.files.size());

  const RunResult next = site.run({"-d", "alpha", "-f"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(problems(snapshot(site), data, true), "");
}

// The steps of a move of source into archive, from the first to the last that names source or a file of
// its name in archive; each path by its part in the move: "source", "archive" (the folder), "copy" (the
// hidden copy) and "name" (the copy under the source's name). Steps on other files are left out, and repeated
// ones shown once.
std::vector<std::string> moveSteps(const Trace& t, const std::string& archive, const std::string& source) {
  const std::string name = source.substr(source.rfind('/') + 1);
  const auto part = [&](const std::string& path) -> std::string {
    if (path == source) return "source";
    if (withoutSlash(path) == archive) return "archive";
    if (parentOf(path) != archive) return "";
    const std::string entry = path.substr(archive.size() + 1);
    if (entry == name) return "name";
    return entry.rfind("." + name + ".part", 0) == 0 ? "copy" : "";
  };
  std::vector<std::string> steps;
  std::size_t last = 0;  // steps up to here end with one that names a file of the move
  for (const std::vector<std::string>& step : t.steps) {
    std::string text = step.at(0);
    bool ours = true, namesAFile = false;
    for (std::size_t i = 1; i < step.size() && ours; ++i) {
      const std::string role = part(step[i]);
      ours = !role.empty();
      namesAFile = namesAFile || (ours && role != "archive");
      text += " " + role;
    }
    if (!ours || (steps.empty() && !namesAFile)) continue;
    if (steps.empty() || steps.back() != text) steps.push_back(text);
    if (namesAFile) last = steps.size();
  }
  steps.resize(last);
  return steps;
}

// Each raw file reached the archive as a hidden copy, flushed before it took the raw file's name, and the
// archive folder flushed after that, before the raw file left downloads.
void expectMovedThroughAFlushedCopy(const Trace& t, const Site& site, const Dataset& data) {
  for (const RawFile& raw : data.files) {
    SCOPED_TRACE(raw.name);
    EXPECT_EQ(moveSteps(t, site.archive(), site.downloads() + "/" + raw.name),
              (std::vector<std::string>{"write copy", "sync copy", "rename copy name", "sync archive",
                                        "unlink source"}));
  }
}

// Into an archive on another file system a raw file is copied under a hidden name. The copy is flushed before
// it takes the raw file's name, and the archive folder after that, before the raw file leaves downloads: a
// power cut at any moment leaves the raw file whole in one folder or the other, never torn or in neither.
TEST_F(PowerCut, ARawFileMovedToAnotherFileSystemIsOnDiskThereBeforeItLeavesDownloads) {
  fs::create_directories(site.archive());
  SmallDisk otherDisk(site.archive(), 64ull << 20);
  if (!otherDisk.mounted()) GTEST_SKIP() << "no second file system for the archive: " << otherDisk.error();
  const Dataset data = alternatingDays(2, 6);
  Trace t;
  ASSERT_NO_FATAL_FAILURE(completeTracedRun(data, t));
  expectMovedThroughAFlushedCopy(t, site, data);
}

// A raw file that is a symbolic link is archived as the bytes it leads to, in the same steps on one file
// system: the link leaves downloads only once those bytes are on disk in the archive.
TEST_F(PowerCut, ALinkLeavesDownloadsOnlyOnceTheBytesItLeadsToAreOnDiskInTheArchive) {
  const Dataset data = alternatingDays(2, 6);
  site.setUp(data);
  fs::create_directories(site.base() + "/stick");
  for (const RawFile& raw : data.files) {
    const std::string stick = site.base() + "/stick/" + raw.name;
    fs::rename(site.downloads() + "/" + raw.name, stick);
    fs::create_symlink(stick, site.downloads() + "/" + raw.name);
  }
  const RunResult run = tracedRun({"-d", "alpha", "-f"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(problems(snapshot(site), data, true), "");
  const Trace t = trace();
  EXPECT_EQ(t.faults, std::vector<std::string>{});
  expectMovedThroughAFlushedCopy(t, site, data);
}

}  // namespace
}  // namespace reliability
