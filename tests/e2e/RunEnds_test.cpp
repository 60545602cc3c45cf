// The ends of a run that come before any record is read: help, version, usage, conflict and the FATAL checks.
#include <gtest/gtest.h>

#include "Home.h"

namespace e2e {
namespace {

bool startsWith(const std::string& s, const std::string& p) {
  // compare clamps the count to the length of s, so a shorter s simply fails to match and never
  // throws.
  return s.compare(0, p.size(), p) == 0;
}

TEST(RunEnds, BannerThenHelpForEitherHelpKey) {
  // Each key gets a fresh Home, so no preferences carry over from the previous iteration.
  for (const std::string key : {"-h", "-?"}) {
    Home h;
    RunResult r = h.run({key});
    EXPECT_EQ(r.status, 0);
    // The literals next to TESVU5EXTRACT_PATH are joined at compile time before key is appended.
    // These two lines are exactly the banner that run drops, which is why log must be empty.
    EXPECT_TRUE(
        startsWith(r.err, "System.CommandLine:" TESVU5EXTRACT_PATH " " + key + "\nTesvu5Extract vsn:2.0.1\n"))
        << r.err;
    EXPECT_TRUE(r.log.empty());
    EXPECT_TRUE(
        startsWith(r.out, "  TesvuDownloadConsole - for downloading tesvu5 data\n\nHelp:\n  -h, --help"))
        << r.out;
    // Home never writes the preferences file unless writePrefs is called, so the file's absence
    // shows the program did not create it.
    EXPECT_FALSE(fs::exists(h.prefsFile())) << "help ends before the preferences are touched";
  }
}

TEST(RunEnds, VersionNeedsTheDeployment) {
  Home h;
  // With a deployment named, the version is the only log line and stdout stays empty.
  RunResult withDep = h.run({"-v", "-d", "x"});
  EXPECT_EQ(withDep.status, 0);
  EXPECT_EQ(withDep.log, std::vector<std::string>{"Tesvu5Extract vsn:2.0.1"});
  EXPECT_EQ(withDep.out, "");

  // The same Home is reused, and without -d the version key is rejected with usage and status 1.
  RunResult alone = h.run({"-v"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(startsWith(alone.out, "Invalid usage\n\n  TesvuDownloadConsole")) << alone.out;
}

TEST(RunEnds, RejectedCommandLinesShowUsage) {
  // Cases in order: no arguments, -d without its value, an unknown key, a log level of TRACE, help
  // combined with TRACE, and --sql with --nosql but no -d. Each must end with usage on stdout,
  // status 1 and nothing logged past the banner.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"-d"},
                                                       {"-d", "x", "--bogus"},
                                                       {"-d", "x", "-l", "TRACE"},
                                                       {"-h", "-l", "TRACE"},
                                                       {"--sql", "--nosql"}};
  for (const auto& args : cases) {
    Home h;
    RunResult r = h.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(startsWith(r.out, "Invalid usage\n\n  TesvuDownloadConsole")) << r.out;
    EXPECT_TRUE(r.log.empty());
  }
}

TEST(RunEnds, SqlWithNosqlIsAConflictEvenWithHelp) {
  // Unlike the usage case above, giving -d or -h turns --sql with --nosql into a conflict. The
  // help case also passes --no-sql. Both exit with status 0 and one log line.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "x", "--sql", "--nosql"},
                                               std::vector<std::string>{"-h", "--no-sql", "--nosql"}}) {
    Home h;
    RunResult r = h.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, std::vector<std::string>{
                         "Conflicting cmd line arguments: --sql and --nosql   Please try again"});
    EXPECT_EQ(r.out, "");
  }
}

// A deployment broken in one way, and the FATAL line it must end with.
struct FatalCase {
  std::string name;
  // Applied after a valid preferences file and deployment "alpha" exist, to damage exactly one
  // thing.
  std::function<void(const Home&)> breakIt;
  // Compared as a prefix of the first "(FATAL)" line. "ROOT" stands for h.root() and is replaced
  // before the comparison.
  std::string fatal;
};

std::vector<FatalCase> fatalCases() {
  return {
      {"RootIsAFile",
       [](const Home& h) {
         // The root folder is removed and a regular file is written at its path, so the root
         // exists but is not a directory.
         fs::remove_all(h.root());
         writeFile(h.root(), "x");
       },
       "(FATAL) : chkfolder(): - target folder is not a directory.:  getAllDeploymentFolders() cant get "
       "deployments due to problems with root folder."},
      {"NoSuchDeployment", [](const Home& h) { fs::remove_all(h.dep("alpha")); },
       "(FATAL) : getDeploymentFolderByName(): - target folder not found. "},
      {"ConfigMissing", [](const Home& h) { fs::remove(h.dep("alpha") + "/cfg/deployment.cfg"); },
       "(FATAL) : Unable to find or unable to parse the deployment cfg file:ROOT/alpha/cfg/deployment.cfg"},
      {"ConfigNotJson", [](const Home& h) { writeFile(h.dep("alpha") + "/cfg/deployment.cfg", ""); },
       "(FATAL) : Unable to find or unable to parse the deployment cfg file:ROOT/alpha/cfg/deployment.cfg"},
      {"NameMismatch",
       [](const Home& h) {
         // Name and Status are compared with their case. "Alpha" fails against folder "alpha"
         // here, and "active" fails in the Status case below.
         writeFile(h.dep("alpha") + "/cfg/deployment.cfg", R"({"Name":"Alpha","Status":"Active"})");
       },
       "(FATAL) : Name key mismatch in deployment.cfg expected:alpha found:Alpha"},
      {"NameMissing",
       [](const Home& h) {
         // A lowercase "name" key counts as missing, not as a mismatch.
         writeFile(h.dep("alpha") + "/cfg/deployment.cfg", R"({"name":"alpha","Status":"Active"})");
       },
       "(FATAL) : Name key is missing in deployment.cfg expected:alpha"},
      {"StatusNotActive",
       [](const Home& h) {
         writeFile(h.dep("alpha") + "/cfg/deployment.cfg", R"({"Name":"alpha","Status":"active"})");
       },
       "(FATAL) : Status entry in deployment.cfg is not 'Active' for this deployment which we interpret as "
       "it being "
       "locked"},
      {"StatusMissing",
       [](const Home& h) { writeFile(h.dep("alpha") + "/cfg/deployment.cfg", R"({"Name":"alpha"})"); },
       "(FATAL) : Status key is missing in deployment.cfg"},
      {"DownloadsIsAFile", [](const Home& h) { writeFile(h.dep("alpha") + "/downloads", "x"); },
       "(FATAL) : chkfolder(): - target folder is not a directory. Download target is missing the "
       "'downloads' "
       "folder or it is not writeable."},
      {"ArchiveIsAFile", [](const Home& h) { writeFile(h.dep("alpha") + "/archive", "x"); },
       "(FATAL) : chkfolder(): - target folder is not a directory. Download arget is missing the 'archive' "
       "folder "
       "or it is not writeable."},
      {"DataIsAFile", [](const Home& h) { writeFile(h.dep("alpha") + "/data", "x"); },
       "(FATAL) : chkfolder(): - target folder is not a directory. Download target is missing the 'data' "
       "folder "
       "or it is not writeable"},
      {"DatabaseIsAFile", [](const Home& h) { writeFile(h.dep("alpha") + "/database", "x"); },
       "(FATAL) : chkfolder(): - target folder is not a directory. Download target is missing the 'database' "
       "folder or it is not writeable"},
      {"NoRecoveryFileName",
       [](const Home& h) {
         // The configuration has no ExtractReceivedRecordFile key.
         writeFile(h.dep("alpha") + "/cfg/deployment.cfg",
                   R"({"Name":"alpha","Status":"Active","TimeFormat":"RAW"})");
       },
       "(FATAL) :  No record recovery filename found in config file."},
  };
}

// gtest prints a parameter through this overload in failure messages, showing the case name rather
// than the struct's bytes.
void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

class FatalTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalTest, EndsWithItsFatalLineAndStatusOne) {
  Home h;
  // DEBUG level makes the program log "(DEBUG) : Done.", which is checked as the last line.
  h.writePrefs("DEBUG");
  h.makeDeployment("alpha");
  GetParam().breakIt(h);
  RunResult r = h.run({"-d", "alpha", "-f"});
  EXPECT_EQ(r.status, 1);
  std::string fatal = GetParam().fatal;
  // Only the first "ROOT" is replaced, and each expected line holds at most one.
  if (auto at = fatal.find("ROOT"); at != std::string::npos) fatal.replace(at, 4, h.root());
  auto it =
      std::find_if(r.log.begin(), r.log.end(), [](const std::string& l) { return startsWith(l, "(FATAL)"); });
  ASSERT_NE(it, r.log.end()) << r.err;
  EXPECT_TRUE(startsWith(*it, fatal)) << *it;
  EXPECT_EQ(r.log.back(), "(DEBUG) : Done.");
  // The absence of "Total number" shows the run ended before any record was counted.
  EXPECT_EQ(r.err.find("Total number"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Preparation, FatalTest, ::testing::ValuesIn(fatalCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Project roots that cannot be had, and deployment names that match no folder.
TEST(RunEnds, ProjectRootAndDeploymentLookup) {
  // rootPath "FILE" is a marker, replaced below by the path of a regular file in the home.
  struct Case {
    std::string name;
    std::string rootPath;  // "" keeps the home's projects folder
    std::string deployment;
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"RelativeRootPath", "relative/path", "alpha",
       "(FATAL) : Invalid directory path:\nrelative/path/Tesvu5\nErrorNumber:"},
      {"RootBelowAFile", "FILE", "alpha", "(FATAL) : Failed to create subdir: Tesvu5 "},
      {"UpperCaseDeploymentName", "", "Alpha",
       "(FATAL) : getDeploymentFolderByName(): - target folder not found. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    std::string rootPath = c.rootPath.empty() ? h.projects() : c.rootPath;
    // The regular file stands where the project root's parent folder should be, so creating the
    // Tesvu5 subfolder under it must fail.
    if (rootPath == "FILE") {
      rootPath = h.home() + "/afile";
      writeFile(rootPath, "x");
    }
    // The preferences are written directly rather than through writePrefs, because the root path
    // varies per case.
    writeFile(h.prefsFile(),
              "{\"ProjectRootPath\":\"" + rootPath +
                  "\",\"ProjectRootFolder\":\"Tesvu5\",\"PathDelimiter\":\"/\",\"LogLevel\":\"INFO\"}");
    RunResult r = h.run({"-d", c.deployment});
    EXPECT_EQ(r.status, 1);
    // The whole of stderr is searched, not log, because the relative-path FATAL message spans
    // several lines.
    EXPECT_NE(r.err.find(c.fatal), std::string::npos) << r.err;
  }
}

// The preferences give the projects path with a trailing "/".
TEST(RunEnds, RootPathEndingInTheDelimiterIsNotDoubledButTheRcdPathIs) {
  Home h;
  writeFile(h.prefsFile(),
            "{\"ProjectRootPath\":\"" + h.projects() +
                "/\",\"ProjectRootFolder\":\"Tesvu5\",\"PathDelimiter\":\"/\",\"LogLevel\":\"INFO\"}");
  h.makeDeployment("alpha");
  // A single frame numbered 9, so the rcd file records the range "9-9".
  h.addRaw("alpha", "raw.1", rawgen::RawFileBuilder().AddFrame(frame("i", 9, 0, "x")));
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  // log[0] is the first line after the banner; the deployments path shows no doubled delimiter.
  EXPECT_EQ(r.log[0], "(INFO) : Deployments path:" + h.root());
  EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                      "(INFO) : Accessing RCD file:" + h.projects() + "//Tesvu5/alpha/alpha.rcd"),
            r.log.end());
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "9-9\n");
}

}  // namespace
}  // namespace e2e
