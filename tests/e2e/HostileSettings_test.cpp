// Settings and surroundings a user did not mean harm with, or did: a recovery file name that climbs out of
// the deployment, JSON nested without end, a byte-order mark, a standard error nobody reads, a launcher that
// closes the standard descriptors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "Home.h"

namespace e2e {
namespace {

using rawgen::RawFileBuilder;

const std::string kByteOrderMark = "\xEF\xBB\xBF";

std::string configWith(const std::string& rcdName, const std::string& timeFormat = "\"ISO8061\"") {
  return R"({"Name":"alpha","Status":"Active","ExtractReceivedRecordFile":")" + rcdName +
         R"(","TimeFormat":)" + timeFormat + "}";
}

// Every entry below folder, links not followed, sorted.
std::vector<std::string> treeOf(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) entries.push_back(e.path().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string nestedArrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(HostileSettings, RecoveryFileNameWithADotDotComponentIsRefused) {
  const std::vector<std::string> refused = {"../../outside/victim.txt", "..",
                                            "sub/../../../outside/victim.txt"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    Home h;
    h.writePrefs("DEBUG");
    writeFile(h.dep("alpha") + "/cfg/deployment.cfg", configWith(name));
    h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));
    const std::string victim = h.projects() + "/outside/victim.txt";
    writeFile(victim, "mine");

    RunResult r = h.run({"-d", "alpha", "-f", "--nosql"});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.log.size(), 2u) << r.err;
    EXPECT_EQ(r.log[r.log.size() - 2],
              "(FATAL) :  Record recovery filename in config file may not hold a '..' component:" + name);
    EXPECT_EQ(r.log.back(), "(DEBUG) : Done.");
    EXPECT_EQ(readFile(victim), "mine");
    EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{"raw.1"});
    EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{});
  }

  // Dots inside a name are no way up.
  Home h;
  h.writePrefs();
  writeFile(h.dep("alpha") + "/cfg/deployment.cfg", configWith("a..b.rcd"));
  h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(h.dep("alpha") + "/a..b.rcd"), "7-7\n");
}

// The RCD file is replaced after every raw file: a name that points at one of the run's own files would
// replace an unread raw file, the database or the configuration with a list of numbers.
TEST(HostileSettings, RecoveryFileNameOnTheRunsOwnFilesIsRefused) {
  const std::string inOwnFolder =
      "(FATAL) :  Record recovery filename in config file may not lie in the deployment's downloads, "
      "archive, "
      "data, database or cfg folder:";
  const std::string notAFile =
      "(FATAL) :  Record recovery filename in config file may not name anything but a regular file:";
  struct Case {
    std::string rcdName;
    std::string victim;  // under the deployment folder, made before the run and compared after it
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"downloads/raw.0", "downloads/raw.0", inOwnFolder},
      {"./downloads/raw.0", "downloads/raw.0", inOwnFolder},
      {"downloads//raw.0", "downloads/raw.0", inOwnFolder},
      {"into-downloads/raw.0", "downloads/raw.0", inOwnFolder},  // a link in the deployment
      {"downloads", "downloads/raw.0", inOwnFolder},
      {"archive/x", "archive/x", inOwnFolder},
      {"data/x", "data/i/1970001", inOwnFolder},
      {"data/i/1970001", "data/i/1970001", inOwnFolder},
      {"database/alpha.sqlite", "database/alpha.sqlite", inOwnFolder},
      {"cfg/deployment.cfg", "cfg/deployment.cfg", inOwnFolder},
      {"sub", "sub/kept", notAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rcdName);
    Home h;
    h.writePrefs("DEBUG");
    const std::string dep = h.dep("alpha");
    // An earlier run left a day file, a database, an archived file and the RCD file.
    writeFile(dep + "/cfg/deployment.cfg", configWith("alpha.rcd"));
    h.addRaw("alpha", "raw.9", RawFileBuilder().AddFrame(frame("i", 1, 0, "one")));
    ASSERT_EQ(h.run({"-d", "alpha", "-f"}).status, 0);
    // Now the name is mistyped, with an unread raw file of records 10 to 12 waiting.
    writeFile(dep + "/cfg/deployment.cfg", configWith(c.rcdName));
    h.addRaw("alpha", "raw.0",
             RawFileBuilder()
                 .AddFrame(frame("i", 10, 0, "ten"))
                 .AddFrame(frame("i", 11, 1, "eleven"))
                 .AddFrame(frame("i", 12, 2, "twelve")));
    writeFile(dep + "/archive/x", "archived bytes");
    writeFile(dep + "/sub/kept", "kept");
    fs::create_directory_symlink("downloads", dep + "/into-downloads");
    const std::string victim = readFile(dep + "/" + c.victim);
    const std::string database = readFile(dep + "/database/alpha.sqlite");
    const std::string cfg = readFile(dep + "/cfg/deployment.cfg");
    const std::vector<std::string> entries = treeOf(dep);

    RunResult r = h.run({"-d", "alpha", "-f"});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.log.size(), 2u) << r.err;
    EXPECT_EQ(r.log[r.log.size() - 2], c.fatal + c.rcdName);
    EXPECT_EQ(r.log.back(), "(DEBUG) : Done.");
    // Compared, not printed: a database's bytes would flood the report.
    EXPECT_TRUE(readFile(dep + "/" + c.victim) == victim) << c.victim << " changed";
    EXPECT_TRUE(readFile(dep + "/database/alpha.sqlite") == database) << "the database changed";
    EXPECT_EQ(readFile(dep + "/cfg/deployment.cfg"), cfg);
    EXPECT_EQ(readFile(dep + "/alpha.rcd"), "1-1\n");
    EXPECT_EQ(treeOf(dep), entries) << "nothing made, nothing moved";
  }

  // A subfolder of the deployment's own that is none of the five is the user's choice, and so is a name that
  // only begins with one of theirs.
  for (const std::string name : {"sub/alpha.rcd", "data.rcd", "archive-2017.rcd"}) {
    SCOPED_TRACE(name);
    Home h;
    h.writePrefs();
    writeFile(h.dep("alpha") + "/cfg/deployment.cfg", configWith(name));
    fs::create_directories(h.dep("alpha") + "/sub");
    h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));
    RunResult r = h.run({"-d", "alpha", "-f"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(h.dep("alpha") + "/" + name), "7-7\n");
    EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{"raw.1"});
  }
}

// A FIFO without a writer blocked the open for ever, the deployment lock held, so every later run of the
// deployment ended at the lock. Each settings file that is a FIFO now ends the run at once.
TEST(HostileSettings, AFifoAsASettingsFileEndsTheRunAtOnce) {
  struct Case {
    std::string name;
    std::string fifo;  // relative to the home
    int status;
    std::string last;  // the run's last line; HOME stands for the home
  };
  const std::vector<Case> cases = {
      {"preferences", "config/Tesvu5Apps/Tesvu5Apps.pref", 2,
       "Unhandled IOException: Invalid argument (TextInputStream.Open "
       "HOME/config/Tesvu5Apps/Tesvu5Apps.pref: "
       "not a regular file)"},
      {"configuration", "projects/Tesvu5/alpha/cfg/deployment.cfg", 2,
       "Unhandled IOException: Invalid argument (TextInputStream.Open "
       "HOME/projects/Tesvu5/alpha/cfg/deployment.cfg: not a regular file)"},
      {"RCD file", "projects/Tesvu5/alpha/alpha.rcd", 1,
       "(FATAL) :  Record recovery filename in config file may not name anything but a regular "
       "file:alpha.rcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));
    const std::string fifo = h.home() + "/" + c.fifo;
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // A hang fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const RunResult r = h.run({"-d", "alpha", "--nosql"}, testsupport::RunOptions::KilledWhen([deadline] {
                                return std::chrono::steady_clock::now() > deadline;
                              }));
    if (r.killed) {
      ADD_FAILURE() << "the run hung";
      continue;
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string last = c.last;
    if (const auto at = last.find("HOME"); at != std::string::npos) last.replace(at, 4, h.home());
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), last);
    EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{"raw.1"});
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  }
}

TEST(HostileSettings, PreferenceNested100000DeepIsNotJsonAndGivesWayToTheDefaults) {
  Home h;
  fs::create_directories(h.home() + "/Documents");
  writeFile(h.prefsFile(), R"({"ProjectRootPath":")" + h.projects() +
                               R"(","ProjectRootFolder":"Tesvu5","PathDelimiter":"/","Deep":)" +
                               nestedArrays(100000) + "}");
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  EXPECT_EQ(r.status, 1) << "no deployment under the default root";
  ASSERT_GE(r.log.size(), 2u) << r.err;
  EXPECT_EQ(r.log[0].rfind("(WARNING) : Preferences file " + h.prefsFile() + " does not load: kept as ", 0),
            0u);
  EXPECT_EQ(r.log[1], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");
  const std::string rewritten = readFile(h.prefsFile());
  EXPECT_EQ(rewritten.rfind("{\n  \"ProjectRootFolder\":\"Tesvu5\",", 0), 0u) << rewritten.substr(0, 200);
  EXPECT_EQ(rewritten.find("Deep"), std::string::npos);
}

TEST(HostileSettings, TimeFormatNestedAMillionDeepIsNotJson) {
  Home h;
  h.writePrefs();
  writeFile(h.dep("alpha") + "/cfg/deployment.cfg", configWith("alpha.rcd", nestedArrays(1000000)));
  h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));
  RunResult r = h.run({"-d", "alpha", "-f", "--nosql"});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.log.empty()) << r.err;
  EXPECT_EQ(r.log.back(), "(FATAL) : Unable to find or unable to parse the deployment cfg file:" +
                              h.dep("alpha") + "/cfg/deployment.cfg");
  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{"raw.1"});
}

TEST(HostileSettings, ByteOrderMarksAreSkippedInBothFiles) {
  Home h;
  writeFile(h.prefsFile(), kByteOrderMark + R"({"ProjectRootPath":")" + h.projects() +
                               R"(","ProjectRootFolder":"Tesvu5","PathDelimiter":"/","LogLevel":"WARNING",)" +
                               R"("Kept":[1,{"a":"b"}]})");
  writeFile(h.dep("alpha") + "/cfg/deployment.cfg", kByteOrderMark + configWith("alpha.rcd"));
  h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("i", 7, 0, "x")));

  RunResult r = h.run({"-d", "alpha", "-f", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.log, std::vector<std::string>{"(WARNING) :  The tesvu received record recovery log is empty."});
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/i/1970001"), "1970-01-01T00:00:00Z,x\n");
  EXPECT_EQ(readFile(h.prefsFile()),
            "{\n  \"ProjectRootPath\":\"" + std::regex_replace(h.projects(), std::regex("/"), "\\/") +
                "\",\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"\\/\",\n"
                "  \"LogLevel\":\"WARNING\",\n  \"Kept\":[\n    1,\n    {\n"
                "      \"a\":\"b\"\n    }\n  ],\n"
                "  \"DeploymentCfgName\":\"deployment.cfg\"\n}");
}

TEST(HostileSettings, ClosedStandardErrorDoesNotStopTheRun) {
  Home h;
  h.writePrefs("DEBUG");
  h.makeDeployment("alpha");
  h.addRaw("alpha", "raw.1",
           RawFileBuilder().AddFrame(frame("i", 1, 0, "a")).AddFrame(frame("i", 2, 1, "b")));
  h.addRaw("alpha", "raw.2", RawFileBuilder().AddFrame(frame("i", 3, 2, "c")));

  EXPECT_EQ(h.run({"-d", "alpha", "-f"}, testsupport::RunOptions::ClosedStandardError()).status, 0);
  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{});
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), (std::vector<std::string>{"raw.1", "raw.2"}));
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-3\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/i/1970001"),
            "1970-01-01T00:00:02Z,c\n1970-01-01T00:00:00Z,a\n1970-01-01T00:00:01Z,b\n");
  EXPECT_EQ(query(h.dep("alpha") + "/database/alpha.sqlite", "select count(*) from record"),
            std::vector<std::string>{"3"});
}

// Started with 0, 1 and 2 closed, the run would hand their numbers to its own files, and its log lines would
// land in whichever file took 2. Records of type 2 give a WARNING each while their day file is open, and two
// instruments and two raw files open day files in turn.
TEST(HostileSettings, ClosedStandardDescriptorsLeaveTheDayFilesToTheRecords) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  const auto records = [](uint32_t first) {
    RawFileBuilder raw;
    for (uint32_t n = first; n < first + 3; ++n) {
      raw.AddFrame(frame("abc", n, 1500000000 + n, std::string(1, static_cast<char>(n)), 2));
      raw.AddFrame(frame("xyz", n + 10, 1500000000 + n, std::string(1, static_cast<char>(n + 10)), 2));
    }
    return raw;
  };
  h.addRaw("alpha", "raw.1", records(1));
  h.addRaw("alpha", "raw.2", records(4));

  testsupport::RunOptions closed;
  closed.closedStandardDescriptors = true;
  EXPECT_EQ(h.run({"-d", "alpha", "-f", "--nosql"}, closed).status, 0);
  // raw.2 is read first.
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/abc/2017195"),
            "2017-07-14T02:40:04Z,04\n2017-07-14T02:40:05Z,05\n2017-07-14T02:40:06Z,06\n"
            "2017-07-14T02:40:01Z,01\n2017-07-14T02:40:02Z,02\n2017-07-14T02:40:03Z,03\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/data/xyz/2017195"),
            "2017-07-14T02:40:04Z,0E\n2017-07-14T02:40:05Z,0F\n2017-07-14T02:40:06Z,10\n"
            "2017-07-14T02:40:01Z,0B\n2017-07-14T02:40:02Z,0C\n2017-07-14T02:40:03Z,0D\n");
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-6\n11-16\n");
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), (std::vector<std::string>{"raw.1", "raw.2"}));
}

}  // namespace
}  // namespace e2e
