// Entries of downloads that pass the name filter but are not files, and the RCD file's place and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "Home.h"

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
      "(INFO) : Processed and archived 2 raw files",
  };
  ASSERT_GE(r.log.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(r.log.end() - 3 - expected.size(), r.log.end() - 3), expected);
  EXPECT_EQ(listDir(downloads), (std::vector<std::string>{"raw.2", "raw.3"}));
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), (std::vector<std::string>{"raw.1", "raw.4"}));
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-1\n4-4\n");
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
