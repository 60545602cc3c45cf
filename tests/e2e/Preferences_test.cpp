// The preferences file as the run loads, completes and rewrites it.
#include <gtest/gtest.h>

#include "Home.h"

namespace e2e {
namespace {

TEST(Preferences, NoFolderWarnsAndCreatesNothing) {
  Home h;
  // Without the preferences folder the run cannot write its file, so its first line is the save
  // failure, and the folder is not made again.
  fs::remove_all(h.prefsDir());
  // alpha exists under the default root but has no cfg, which is why the run ends with status 1.
  fs::create_directories(h.home() + "/Documents/Tesvu5/alpha");
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  EXPECT_EQ(r.status, 1) << "the default root has no configured deployment";
  ASSERT_GE(r.log.size(), 2u);
  EXPECT_EQ(r.log[0], "(WARNING) : Preferences save failed.");
  EXPECT_EQ(r.log[1], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");
  EXPECT_FALSE(fs::exists(h.prefsDir()));
}

TEST(Preferences, MissingFileIsWrittenWithTheFiveDefaults) {
  Home h;
  fs::create_directories(h.home() + "/Documents");
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  EXPECT_EQ(r.status, 1);
  // The writer escapes each "/" as "\/". After each replacement the search skips both inserted
  // characters, so "/h/D" becomes "\/h\/D" and no slash is escaped twice.
  std::string documents = h.home() + "/Documents";
  for (std::size_t at = 0; (at = documents.find('/', at)) != std::string::npos; at += 2)
    documents.replace(at, 1, "\\/");
  // A file written from scratch holds the defaults in this order: ProjectRootFolder,
  // PathDelimiter, ProjectRootPath, LogLevel, DeploymentCfgName.
  EXPECT_EQ(readFile(h.prefsFile()),
            "{\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"\\/\",\n  \"ProjectRootPath\":\"" +
                documents + "\",\n  \"LogLevel\":\"INFO\",\n  \"DeploymentCfgName\":\"deployment.cfg\"\n}");
  EXPECT_EQ(r.log[0], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");
  EXPECT_TRUE(fs::is_directory(h.home() + "/Documents/Tesvu5")) << "the project root is created";
}

TEST(Preferences, UnknownMembersAndEscapedSlashesSurvive) {
  Home h;
  writeFile(h.prefsFile(),
            "{\"Extra\":[1,{\"a\":\"b\"}],\"ProjectRootPath\":\"" + h.projects() +
                "\",\"ProjectRootFolder\":\"Tesvu5\",\"PathDelimiter\":\"\\/\",\"LogLevel\":\"bogus\"}");
  RunResult r = h.run({"-d", "alpha"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.log.empty()) << "a level outside the four silences the log";
  std::string escaped = h.projects();
  for (std::size_t at = 0; (at = escaped.find('/', at)) != std::string::npos; at += 2)
    escaped.replace(at, 1, "\\/");
  // Unknown members keep their place and content, the user's LogLevel "bogus" is kept as written,
  // and only DeploymentCfgName is appended at the end.
  EXPECT_EQ(readFile(h.prefsFile()),
            "{\n  \"Extra\":[\n    1,\n    {\n      \"a\":\"b\"\n    }\n  ],\n  \"ProjectRootPath\":\"" +
                escaped +
                "\",\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"\\/\",\n  "
                "\"LogLevel\":\"bogus\",\n"
                "  \"DeploymentCfgName\":\"deployment.cfg\"\n}");
}

TEST(Preferences, EmptyObjectEndsAtTheFirstRootRead) {
  Home h;
  writeFile(h.prefsFile(), "{}");
  RunResult r = h.run({"-d", "alpha"});
  EXPECT_EQ(r.status, 2);
  // An empty object gets LogLevel and DeploymentCfgName added and written out. The run then ends
  // with status 2 when it first reads ProjectRootPath, and the rewritten file remains.
  EXPECT_EQ(r.log,
            std::vector<std::string>{
                "Unhandled PreferencesModule.PreferenceNotFoundException: Preference value 'ProjectRootPath' "
                "does not exist."});
  EXPECT_EQ(readFile(h.prefsFile()),
            "{\n  \"LogLevel\":\"INFO\",\n  \"DeploymentCfgName\":\"deployment.cfg\"\n}");
}

TEST(Preferences, AnArrayEndsTheRunAndStaysAsItWas) {
  Home h;
  writeFile(h.prefsFile(), "[]");
  RunResult r = h.run({"-d", "alpha"});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0].rfind("Unhandled JSONException: ", 0), 0u);
  // A JSON array ends the run with status 2 and is not rewritten.
  EXPECT_EQ(readFile(h.prefsFile()), "[]");
}

TEST(Preferences, NotJsonIsReplacedByTheDefaults) {
  Home h;
  // The default root lies in Documents: give the home one, so the run creates nothing outside it.
  fs::create_directories(h.home() + "/Documents");
  writeFile(h.prefsFile(), "not json");
  // The status is not checked; only the created root and the rewritten file matter here.
  h.run({"-d", "alpha"});
  EXPECT_TRUE(fs::is_directory(h.home() + "/Documents/Tesvu5"));
  // rfind with position 0 succeeds only at 0, so this tests that the file begins with the
  // defaults.
  EXPECT_EQ(readFile(h.prefsFile()).rfind("{\n  \"ProjectRootFolder\":\"Tesvu5\",", 0), 0u);
}

// The defaults a file that does not load is replaced by, with the home's Documents as the root path.
std::string defaultsIn(const Home& h) {
  // Uses the same slash escaping as the writer, so this string equals the file byte for byte.
  std::string documents = h.home() + "/Documents";
  for (std::size_t at = 0; (at = documents.find('/', at)) != std::string::npos; at += 2)
    documents.replace(at, 1, "\\/");
  return "{\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"\\/\",\n  \"ProjectRootPath\":\"" +
         documents + "\",\n  \"LogLevel\":\"INFO\",\n  \"DeploymentCfgName\":\"deployment.cfg\"\n}";
}

// One byte that is not UTF-8 made the user's file count as not JSON, and the defaults replaced it with every
// member it held. Such a file is now kept beside the new one, and the run says where.
TEST(Preferences, AFileThatDoesNotLoadIsKeptBeforeTheDefaultsReplaceIt) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string older;  // an earlier kept file; empty: none
  };
  const std::string root = R"("ProjectRootPath":"/home/someone/Tesvu5Data")";
  // Latin1 holds a byte that is not UTF-8, NotJson is plain text, and TooDeep nests arrays 100000
  // levels. Each must end up kept under the ".unreadable" name.
  const std::vector<Case> cases = {
      {"Latin1", "{\"Note\":\"M\xfcller\"," + root + "}", ""},
      {"NotJson", "ProjectRootPath = /home/someone\n", "an older unreadable file"},
      {"TooDeep", "{" + root + ",\"Deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    fs::create_directories(h.home() + "/Documents");
    writeFile(h.prefsFile(), c.bytes);
    const std::string kept = h.prefsFile() + ".unreadable";
    // An earlier kept file must be replaced by the new one, because the check compares kept with
    // this case's bytes.
    if (!c.older.empty()) writeFile(kept, c.older);

    RunResult r = h.run({"-d", "alpha", "--nosql"});
    EXPECT_EQ(r.status, 1) << "no deployment under the default root";
    // EXPECT_TRUE on == reports only the message on failure, not the bytes, some of which run to
    // 200000 characters.
    EXPECT_TRUE(readFile(kept) == c.bytes) << "the file is kept byte for byte";
    EXPECT_EQ(readFile(h.prefsFile()), defaultsIn(h));
    ASSERT_GE(r.log.size(), 2u) << r.err;
    EXPECT_EQ(r.log[0], "(WARNING) : Preferences file " + h.prefsFile() + " does not load: kept as " + kept +
                            ", the defaults replace it.");
    EXPECT_EQ(r.log[1], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");
  }
}

TEST(Preferences, WhiteSpaceAloneIsReplacedWithoutAKeptFile) {
  Home h;
  fs::create_directories(h.home() + "/Documents");
  writeFile(h.prefsFile(), " \n\t\r\n");
  RunResult r = h.run({"-d", "alpha", "--nosql"});
  EXPECT_EQ(readFile(h.prefsFile()), defaultsIn(h));
  // Whitespace alone is replaced by the defaults with no warning, and no ".unreadable" file is
  // left beside it.
  EXPECT_EQ(listDir(h.prefsDir()), std::vector<std::string>{"Tesvu5Apps.pref"});
  ASSERT_FALSE(r.log.empty()) << r.err;
  EXPECT_EQ(r.log[0], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");
}

// Where the file cannot be renamed, the defaults are not written over it either.
TEST(Preferences, AFileThatDoesNotLoadAndCannotBeKeptStaysAsItIs) {
  const std::string bytes = "{\"Note\":\"M\xfcller\",\"ProjectRootPath\":\"/home/someone\"}";
  Home h;
  fs::create_directories(h.home() + "/Documents");
  writeFile(h.prefsFile(), bytes);
  const std::string kept = h.prefsFile() + ".unreadable";
  // Writing a file inside the ".unreadable" path makes that path a folder, so renaming onto it
  // fails with "Is a directory".
  writeFile(kept + "/mine", "a folder of the user's own");

  RunResult r = h.run({"-d", "alpha", "--nosql"});
  EXPECT_EQ(r.status, 1) << "the run goes on with the defaults";
  EXPECT_TRUE(readFile(h.prefsFile()) == bytes) << "the file is left byte for byte";
  EXPECT_EQ(readFile(kept + "/mine"), "a folder of the user's own");
  EXPECT_EQ(listDir(h.prefsDir()),
            (std::vector<std::string>{"Tesvu5Apps.pref", "Tesvu5Apps.pref.unreadable"}));
  ASSERT_GE(r.log.size(), 3u) << r.err;
  // The save failure is logged before the warning about the file that cannot be kept.
  EXPECT_EQ(r.log[0], "(WARNING) : Preferences save failed.");
  EXPECT_EQ(r.log[1], "(WARNING) : Preferences file " + h.prefsFile() +
                          " does not load and cannot be kept as " + kept +
                          " (Is a directory): it stays as it is, the run goes on with the defaults.");
  EXPECT_EQ(r.log[2], "(INFO) : Deployments path:" + h.home() + "/Documents/Tesvu5");

  // A preferences folder the user may not write in keeps the file the same way.
  Home locked;
  fs::create_directories(locked.home() + "/Documents");
  writeFile(locked.prefsFile(), bytes);
  // lchown changes the links themselves rather than their targets. Giving the whole home to 65534
  // leaves only the folder's permissions to stop the run.
  for (const auto& entry : fs::recursive_directory_iterator(locked.home()))
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(lchown(locked.home().c_str(), 65534, 65534), 0);
  // Without owner write on the folder, the rename into it fails with "Permission denied".
  fs::permissions(locked.prefsDir(), fs::perms::owner_read | fs::perms::owner_exec);
  RunResult unprivileged = locked.run({"-d", "alpha", "--nosql"}, testsupport::RunOptions::Unprivileged());
  // Where the harness cannot switch to that user, the second half is skipped rather than failed.
  if (unprivileged.cannotDrop) GTEST_SKIP() << "cannot run as uid 65534";
  EXPECT_EQ(unprivileged.status, 1) << unprivileged.err;
  EXPECT_TRUE(readFile(locked.prefsFile()) == bytes) << "the file is left byte for byte";
  // Nothing new is made in the folder: no kept file and no defaults file.
  EXPECT_EQ(listDir(locked.prefsDir()), std::vector<std::string>{"Tesvu5Apps.pref"});
  ASSERT_GE(unprivileged.log.size(), 2u) << unprivileged.err;
  EXPECT_EQ(unprivileged.log[1], "(WARNING) : Preferences file " + locked.prefsFile() +
                                     " does not load and cannot be kept as " + locked.prefsFile() +
                                     ".unreadable (Permission denied): it stays as it is, the run goes on "
                                     "with the defaults.");
}

}  // namespace
}  // namespace e2e
