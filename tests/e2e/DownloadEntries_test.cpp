// Entries of downloads that pass the name filter but are not files, and the RCD file's place and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "Home.h"
#include "support/Traced.h"

namespace e2e {
namespace {

using rawgen::RawFileBuilder;

// A FIFO would block the open for ever and a folder ended the run, so the files after them were never read.
TEST(DownloadEntries, EntriesThatAreNotFilesAreNamedAndLeftWhileTheFilesAroundThemAreRead) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  RawFileBuilder one, four;
  one.AddFrame(frame("abc", 1, 1500000000, "one"));
  four.AddFrame(frame("abc", 4, 1500000004, "four"));
  h.addRaw("alpha", "raw.1", one);
  h.addRaw("alpha", "raw.4", four);
  const std::string downloads = h.dep("alpha") + "/downloads";
  ASSERT_EQ(mkfifo((downloads + "/raw.2").c_str(), 0600), 0);
  fs::create_directories(downloads + "/raw.3");

  // A hang fails the test instead of blocking it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const RunResult r = testsupport::runProgram({"-d", "alpha", "--nosql"}, h.home(), h.configHome(), h.home(),
                                              testsupport::RunOptions::KilledWhen([deadline] {
                                                return std::chrono::steady_clock::now() > deadline;
                                              }));
  ASSERT_FALSE(r.killed) << "the run hung";
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "(INFO) : Processing file:raw.4",
      "(INFO) : EOF encountered at byte:" + std::to_string(four.Bytes().size()),
      "(INFO) : Archive file:raw.4",
      "(WARNING) : Not a regular file, left in the downloads folder:raw.3",
      "(WARNING) : Not a regular file, left in the downloads folder:raw.2",
      "(INFO) : Processing file:raw.1",
      "(INFO) : EOF encountered at byte:" + std::to_string(one.Bytes().size()),
      "(INFO) : Archive file:raw.1",
      "(INFO) : Processed and archived 4 raw files",
  };
  ASSERT_GE(r.log.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(r.log.end() - 3 - expected.size(), r.log.end() - 3), expected);
  EXPECT_EQ(listDir(downloads), (std::vector<std::string>{"raw.2", "raw.3"}));
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), (std::vector<std::string>{"raw.1", "raw.4"}));
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-1\n4-4\n");
}

// Every entry that passes the name filter counts in the closing line, also one that is never opened; a link
// to nothing is an entry that no longer exists: named, counted, nothing read, no warning.
TEST(DownloadEntries, EveryEntryThatPassesTheFilterIsCounted) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // given the entry's path
    std::vector<std::string> lines;                // the loop's lines
  };
  const std::vector<Case> cases = {
      {"FIFO alone",
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       {"(WARNING) : Not a regular file, left in the downloads folder:raw.1",
        "(INFO) : Processed and archived 1 raw files"}},
      {"dangling link",
       [](const std::string& path) { fs::create_symlink("gone", path); },
       {"(INFO) : Processing file:raw.1", "(INFO) : Processed and archived 1 raw files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    const std::string downloads = h.dep("alpha") + "/downloads";
    fs::create_directories(downloads);
    c.make(downloads + "/raw.1");

    const RunResult r = h.run({"-d", "alpha", "--nosql"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.log.size(), c.lines.size() + 3);
    EXPECT_EQ(std::vector<std::string>(r.log.end() - 3 - c.lines.size(), r.log.end() - 3), c.lines) << r.err;
    EXPECT_EQ(listDir(downloads), std::vector<std::string>{"raw.1"});
    EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{});
  }
}

// A move into an archive on another file system that was stopped between its copy and its removal leaves
// the raw file whole in both folders: the same bytes finish the move, other bytes are a conflict to resolve.
TEST(DownloadEntries, AFileOfTheSameNameInTheArchiveFinishesTheMoveOnlyWithTheSameBytes) {
  const RawFileBuilder raw = RawFileBuilder().AddFrame(frame("abc", 5, 1500000000, "five"));
  const std::string conflict[] = {
      "(WARNING) : Name conflict! A file with same name (raw.1) is already in the archive folder.",
      "(WARNING) : File not transfered from downloads to archive for safety. You will need to resolve this "
      "manually."};
  struct Case {
    const char* name;
    // Puts the archive's raw.1, given its path and the downloads file's path.
    std::function<void(const std::string&, const std::string&)> make;
    std::vector<std::string> afterArchiveLine;
    bool lookFails = false;  // every look at the archive's raw.1 fails, as on a failing disk or share
    bool planted = false;  // not made before the run: the link appears during the move, after the first look
  };
  const std::vector<Case> cases = {
      {"same bytes",
       [&](const std::string& path, const std::string&) { writeFile(path, raw.Bytes()); },
       {"(INFO) : Archive already holds file:raw.1 with the same bytes, removed from the downloads folder"}},
      {"other bytes of the same size",
       [&](const std::string& path, const std::string&) {
         std::string other = raw.Bytes();
         other.back() ^= 1;
         writeFile(path, other);
       },
       {conflict[0], conflict[1]}},
      // Removing the downloads file would leave the archive with nothing but a link to it.
      {"a link to the downloads file",
       [](const std::string& path, const std::string& download) { fs::create_symlink(download, path); },
       {conflict[0], conflict[1]}},
      // The move meets the taken name; what stands there is still unknown, so nothing is removed.
      {"a link to the downloads file, whose look fails",
       [](const std::string& path, const std::string& download) { fs::create_symlink(download, path); },
       {conflict[0], conflict[1]},
       true},
      // Only the look after the move meets it; followed, that look would find the downloads file's bytes.
      {"a link to the downloads file, planted during the move",
       nullptr,
       {conflict[0], conflict[1]},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    h.addRaw("alpha", "raw.1", raw);
    const std::string download = h.dep("alpha") + "/downloads/raw.1";
    const std::string archived = h.dep("alpha") + "/archive/raw.1";
    fs::create_directories(h.dep("alpha") + "/archive");
    if (c.make) c.make(archived, download);
    // A planted link leads to the downloads file.
    const std::string archivedBefore = c.planted ? raw.Bytes() : readFile(archived);

    const bool finished = c.afterArchiveLine.size() == 1;
    const int status = finished ? 0 : 3;  // a conflict is for a person to resolve
    testsupport::RunOptions options;
    const std::string trace = h.home() + "/sync.trace";
    if (c.lookFails) {
      options.environment = testsupport::tracedWith(trace, {"SYNCTRACE_FAIL_STAT=" + archived});
    }
    if (c.planted) {
      options.environment =
          testsupport::tracedWith(trace, {"SYNCTRACE_PLANT=" + archived, "SYNCTRACE_PLANT_LINK=" + download});
    }
    const RunResult r = h.run({"-d", "alpha", "-f", "--nosql"}, options);
    if (c.lookFails) {
      ASSERT_TRUE(testsupport::holds(readFile(trace), "statfail\t" + archived)) << "the look never failed";
    }
    if (c.planted) {
      ASSERT_TRUE(testsupport::holds(readFile(trace), "plant\t" + archived)) << "the link never appeared";
      ASSERT_TRUE(fs::is_symlink(archived));
    }
    EXPECT_EQ(r.status, status) << r.err;
    const auto archiveLine = std::find(r.log.begin(), r.log.end(), "(INFO) : Archive file:raw.1");
    ASSERT_NE(archiveLine, r.log.end()) << r.err;
    std::vector<std::string> expected = c.afterArchiveLine;
    expected.push_back("(INFO) : Processed and archived 1 raw files");
    EXPECT_EQ(std::vector<std::string>(archiveLine + 1, archiveLine + 1 + expected.size()), expected);
    EXPECT_EQ(readFile(archived), archivedBefore) << "the archive's file is never changed";
    EXPECT_EQ(fs::exists(download), !finished);
    if (!finished) {
      EXPECT_EQ(readFile(download), raw.Bytes());
    }

    // The finished move leaves nothing to read again, so the day file gets no second line.
    const RunResult again = h.run({"-d", "alpha", "-f", "--nosql"});
    EXPECT_EQ(again.status, status) << again.err;
    if (finished) {
      EXPECT_NE(std::find(again.log.begin(), again.log.end(), "(INFO) : No raw files found to process."),
                again.log.end());
      EXPECT_EQ(readFile(h.dep("alpha") + "/data/abc/2017195"), "2017-07-14T02:40:00Z,five\n");
    }
  }
}

// The RCD file is in the deployment folder the lookup found, also when its name differs in case from the
// typed deployment; a file that cannot be replaced ends the run before the raw file is archived.
TEST(RcdFile, LivesInTheFolderFoundAndAFailureToReplaceItEndsTheRun) {
  struct Case {
    const char* name;
    std::string folder;  // the deployment's folder name; -d alpha is typed
    std::string rcdName;
    int status;
    std::string out;
    std::string rcdFile;  // under the deployment folder; empty: none written
  };
  const std::vector<Case> cases = {
      {"folder in another case", "Alpha", "alpha.rcd", 0, "", "alpha.rcd"},
      {"missing subfolder", "alpha", "missing/alpha.rcd", 2, "couldnt create tmp file 2\n", ""},
      // A path holding "file:" is read as a file URL, the typed name as URL text.
      {"name read as a URL", "ALPHA", "file:alpha%2Ercd", 0, "", "file:alpha.rcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    writeFile(h.dep(c.folder) + "/cfg/deployment.cfg",
              "{\"Name\":\"alpha\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"" + c.rcdName +
                  "\",\"TimeFormat\":\"ISO8061\"}");
    h.addRaw(c.folder, "raw.1", RawFileBuilder().AddFrame(frame("abc", 7, 1500000000, "seven")));

    const RunResult r = h.run({"-d", "alpha"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    const bool archived = c.status == 0;
    EXPECT_EQ(fs::exists(h.dep(c.folder) + "/archive/raw.1"), archived);
    EXPECT_EQ(fs::exists(h.dep(c.folder) + "/downloads/raw.1"), !archived);
    if (archived) {
      EXPECT_EQ(readFile(h.dep(c.folder) + "/" + c.rcdFile), "7-7\n");
      EXPECT_EQ(listDir(h.root()), std::vector<std::string>{c.folder}) << "nothing beside the deployment";
      EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                          "(INFO) : Accessing RCD file:" + h.dep("alpha") + "/" + c.rcdName),
                r.log.end())
          << "the log line keeps its text";
    } else {
      ASSERT_FALSE(r.log.empty());
      EXPECT_EQ(
          r.log.back(),
          "Unhandled IOException: No such file or directory (writeRCD cannot create a new file beside " +
              h.dep(c.folder) + "/" + c.rcdName + ")");
      EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "(INFO) : Archive file:raw.1"), 0);
    }
  }
}

}  // namespace
}  // namespace e2e
