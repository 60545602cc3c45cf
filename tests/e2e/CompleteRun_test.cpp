// Whole runs over raw files: outputs, log lines in order, archive, recovery file, and the runs that end at
// once.
#include <gtest/gtest.h>

#include "Home.h"

namespace e2e {
namespace {

using rawgen::RawFileBuilder;

// Two raw files of two frames each, plus one file the name filter leaves out. The expected log
// lists raw.001 before b.DAT, which is descending byte order of the names.
TEST(CompleteRun, RecordsReachEveryOutputAndTheFilesAreArchived) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  RawFileBuilder a;
  // The two stray bytes between frames are not a record, so four records are counted in all.
  a.AddFrame(frame("ABC", 1, 1500000000, "hello"))
      .AddBytes("\x01\x02")
      .AddFrame(frame("abc", 2, 1500000060, "\x0a\xff", 1));
  RawFileBuilder b;
  // 86399 and 86400 straddle midnight of 1970-01-01, so the two records land in day files 1970001
  // and 1970002.
  b.AddFrame(frame("XYZ", 3, 86399, "late")).AddFrame(frame("XYZ", 4, 86400, "next day"));
  h.addRaw("alpha", "raw.001", a);
  h.addRaw("alpha", "b.DAT", b);
  h.addRaw("alpha", "notes.txt", RawFileBuilder().AddBytes("ignored"));

  RunResult r = h.run({"-d", "alpha", "-f"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string root = h.root();
  const std::vector<std::string> expected = {
      "(INFO) : Deployments path:" + root,
      "(INFO) : Deployment target from cmd line:" + root + "/alpha",
      "(INFO) : Getting deployment config file:" + root + "/alpha/cfg/deployment.cfg",
      "(INFO) : Getting deployment database file:" + root + "/alpha/database/alpha.sqlite",
      "(INFO) : Accessing RCD file:" + h.projects() + "/Tesvu5/alpha/alpha.rcd",
      "(WARNING) :  The tesvu received record recovery log is empty.",
      "(INFO) : Processing file:raw.001",
      "(INFO) : EOF encountered at byte:" + std::to_string(a.Bytes().size()),
      "(INFO) : Archive file:raw.001",
      "(INFO) : Processing file:b.DAT",
      "(INFO) : EOF encountered at byte:" + std::to_string(b.Bytes().size()),
      "(INFO) : Archive file:b.DAT",
      "(INFO) : Processed and archived 2 raw files",
      "(INFO) : app.run():  Total number of records encountered:4",
      "(INFO) : app.run():  Total number of records processed to files:4",
      "(INFO) : app.run():  Total number of records processed to database:4",
  };
  EXPECT_EQ(r.log, expected);

  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), (std::vector<std::string>{"b.DAT", "raw.001"}));
  // Record numbers 1 to 4 with no gap collapse into one range.
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-4\n");
  // 1500000000 is 2017-07-14T02:40:00Z, day 195, hence the file name 2017195; 60 seconds later is
  // 02:41:00.
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/abc/2017195"),
            "2017-07-14T02:40:00Z,hello\n2017-07-14T02:41:00Z,0AFF\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/xyz/1970001"), "1970-01-01T23:59:59Z,late\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/xyz/1970002"), "1970-01-02T00:00:00Z,next day\n");
  EXPECT_EQ(query(h.dep("alpha") + "/database/alpha.sqlite",
                  "select recordnumber,timestamp,instrumentid,recordtype,payload from record order by id"),
            (std::vector<std::string>{"1|1500000000|abc|0|hello", "2|1500000060|abc|1|0AFF",
                                      "3|86399|xyz|0|late", "4|86400|xyz|0|next day"}));
  // Each of the four records is tied to process 1, the one run made.
  EXPECT_EQ(
      query(h.dep("alpha") + "/database/alpha.sqlite", "select rid,pid from recordprocess order by rid"),
      (std::vector<std::string>{"1|1", "2|1", "3|1", "4|1"}));
}

// At DEBUG the run adds a closing "Done." line, so the no-files line sits fifth from the end
// instead of fourth.
TEST(CompleteRun, DoneOnlyAtDebugAndAnEmptyDownloadsFolder) {
  for (const std::string level : {"DEBUG", "INFO"}) {
    Home h;
    h.writePrefs(level);
    h.makeDeployment("alpha");
    RunResult r = h.run({"-d", "alpha", "--nosql"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.log.size(), 4u);
    EXPECT_EQ(r.log[r.log.size() - (level == "DEBUG" ? 5 : 4)], "(INFO) : No raw files found to process.");
    EXPECT_EQ(r.log.back() == "(DEBUG) : Done.", level == "DEBUG");
    EXPECT_FALSE(fs::exists(h.dep("alpha") + "/database")) << "--nosql creates no database folder";
    EXPECT_FALSE(fs::exists(h.dep("alpha") + "/data")) << "without -f no data folder";
    EXPECT_FALSE(fs::exists(h.dep("alpha") + "/alpha.rcd")) << "an empty log writes no file";
  }
}

// raw.b, c.dat and RAW.a pass the filter and are read in descending byte order ('r' > 'c' > 'R').
// A name already in the archive keeps raw.b in downloads and ends the run with 3, yet the closing
// count still says 3.
TEST(CompleteRun, ProcessingOrderFilterAndNameConflict) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  RawFileBuilder one;
  one.AddFrame(frame("i", 1, 0, "x"));
  for (const std::string name : {"RAW.a", "raw.b", "c.dat", "xraw.d", "e.DAT.txt"})
    h.addRaw("alpha", name, one);
  writeFile(h.dep("alpha") + "/archive/raw.b", "older");

  RunResult r = h.run({"-d", "alpha", "--nosql"});
  ASSERT_EQ(r.status, 3) << r.err;
  std::vector<std::string> processed;
  for (const auto& l : r.log) {
    if (l.rfind("(INFO) : Processing file:", 0) == 0) processed.push_back(l.substr(25));
  }
  EXPECT_EQ(processed, (std::vector<std::string>{"raw.b", "c.dat", "RAW.a"}));
  auto it = std::find(r.log.begin(), r.log.end(), "(INFO) : Archive file:raw.b");
  ASSERT_NE(it, r.log.end());
  EXPECT_EQ(*++it,
            "(WARNING) : Name conflict! A file with same name (raw.b) is already in the archive folder.");
  EXPECT_EQ(
      *++it,
      "(WARNING) : File not transfered from downloads to archive for safety. You will need to resolve this "
      "manually.");
  EXPECT_NE(std::find(r.log.begin(), r.log.end(), "(INFO) : Processed and archived 3 raw files"),
            r.log.end());
  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"),
            (std::vector<std::string>{"e.DAT.txt", "raw.b", "xraw.d"}));
  EXPECT_EQ(readFile(h.dep("alpha") + "/archive/raw.b"), "older");
}

// With the usec format, a line starts with the seconds as given, "100,". The first run, with -i,
// reads records 1 and 2.
TEST(CompleteRun, IgnoreLeavesKnownRecordsOutOfTheFlatFilesAcrossRuns) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha", "usec");
  RawFileBuilder first;
  first.AddFrame(frame("i", 1, 100, "a")).AddFrame(frame("i", 2, 100, "b"));
  h.addRaw("alpha", "raw.1", first);
  ASSERT_EQ(h.run({"-d", "alpha", "-f", "-i", "--nosql"}).status, 0);

  RawFileBuilder second;
  second.AddFrame(frame("i", 2, 100, "b"))
      .AddFrame(frame("i", 3, 100, "c"))
      .AddFrame(frame("i", 3, 100, "c"));
  // 2147483648 is 2^31. The expected outputs show such a number is neither kept in the RCD file
  // nor left out, while the repeated 2 and the second 3 are left out. The files get c and both big
  // lines, 3 records in all.
  second.AddFrame(frame("i", 2147483648u, 100, "big")).AddFrame(frame("i", 2147483648u, 100, "big"));
  h.addRaw("alpha", "raw.2", second);
  RunResult r = h.run({"-d", "alpha", "-f", "-i", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/i/1970001"), "100,a\n100,b\n100,c\n100,big\n100,big\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-3\n");
  EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                      "(INFO) : app.run():  Total number of records processed to files:3"),
            r.log.end());
}

TEST(CompleteRun, BothOutputsOffStillLogsAndArchives) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  h.addRaw("alpha", "raw.1",
           RawFileBuilder().AddFrame(frame("i", 5, 0, "x")).AddFrame(frame("i", 7, 0, "y")));
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Records 5 and 7, with 6 absent, stay as two ranges.
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "5-5\n7-7\n");
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{"raw.1"});
  EXPECT_NE(
      std::find(r.log.begin(), r.log.end(), "(INFO) : app.run():  Total number of records encountered:2"),
      r.log.end());
}

// There is no makeDeployment here, and the configuration lacks TimeFormat. The first record sent
// to a flat file ends the run with 2, before raw.1 is archived.
TEST(RunEndsAtOnce, MissingTimeFormatAtTheFirstFlatFileRecord) {
  Home h;
  h.writePrefs();
  writeFile(h.dep("alpha") + "/cfg/deployment.cfg",
            R"({"Name":"alpha","Status":"Active","ExtractReceivedRecordFile":"a.rcd"})");
  h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 5, 0, "x")));
  RunResult r = h.run({"-d", "alpha", "-f", "--nosql"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.log.back(),
            "Unhandled ConfigurationItemNotFoundException: Configuration value 'TimeFormat' does not exist.");
  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{"raw.1"}) << "the file stays";
}

TEST(RunEndsAtOnce, DatabaseThatIsNoDatabase) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  // 4096 bytes of 'x' are not a SQLite header, so opening the database fails.
  writeFile(h.dep("alpha") + "/database/alpha.sqlite", std::string(4096, 'x'));
  RunResult r = h.run({"-d", "alpha"});
  EXPECT_EQ(r.status, 2);
  const auto fatal = std::find_if(r.log.begin(), r.log.end(), [](const std::string& l) {
    return l.rfind("(FATAL) : getDatabase(): ", 0) == 0;
  });
  ASSERT_NE(fatal, r.log.end()) << r.err;
  EXPECT_NE(r.err.find("\nUnhandled DatabaseGeneralException: getDatabase(): "), std::string::npos) << r.err;
  EXPECT_EQ(r.log.back().rfind("  For SQL:", 0), 0u) << "the exception's message ends with the statement";
  EXPECT_EQ(r.err.find("Total number"), std::string::npos);
}

// The lookup lower-cases folder names by Unicode: a folder "Été" is the deployment typed as "été", and only
// that; the typed name must still match the configuration's Name exactly.
TEST(CompleteRun, AnAccentedDeploymentFolderIsFoundByItsLowerCaseName) {
  // The folder is É, t, é; the typed name starts with lower-case é instead.
  const std::string folder = "\u00C9t\u00E9", typed = "\u00E9t\u00E9";
  Home h;
  h.writePrefs();
  writeFile(h.dep(folder) + "/cfg/deployment.cfg",
            "{\"Name\":\"" + typed + "\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"x.rcd\"}");

  RunResult r = h.run({"-d", typed});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(std::find(r.log.begin(), r.log.end(), "(INFO) : No raw files found to process."), r.log.end())
      << r.err;
  // Only the folder exists under the root, so the lookup created no new folder for the typed name.
  EXPECT_EQ(listDir(h.root()), std::vector<std::string>{folder});
  // The database file takes the typed name, not the folder's name.
  EXPECT_TRUE(fs::exists(h.dep(folder) + "/database/" + typed + ".sqlite"));

  // An upper-case typed name matches no lower-cased folder name, so the run ends with 1.
  RunResult upper = h.run({"-d", "\u00C9T\u00C9"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_NE(upper.err.find("(FATAL) : getDeploymentFolderByName(): - target folder not found. "),
            std::string::npos)
      << upper.err;
}

}  // namespace
}  // namespace e2e
