// The preferences file as the run loads, completes and rewrites it.
#include <gtest/gtest.h>

#include "Home.h"

namespace e2e {
namespace {

TEST(Preferences, NoFolderWarnsAndCreatesNothing) {
  Home h;
  fs::remove_all(h.prefsDir());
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
  std::string documents = h.home() + "/Documents";
  for (std::size_t at = 0; (at = documents.find('/', at)) != std::string::npos; at += 2)
    documents.replace(at, 1, "\\/");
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
  EXPECT_EQ(readFile(h.prefsFile()), "[]");
}

TEST(Preferences, NotJsonIsReplacedByTheDefaults) {
  Home h;
  // The default root lies in Documents: give the home one, so the run creates nothing outside it.
  fs::create_directories(h.home() + "/Documents");
  writeFile(h.prefsFile(), "not json");
  h.run({"-d", "alpha"});
  EXPECT_TRUE(fs::is_directory(h.home() + "/Documents/Tesvu5"));
  EXPECT_EQ(readFile(h.prefsFile()).rfind("{\n  \"ProjectRootFolder\":\"Tesvu5\",", 0), 0u);
}

}  // namespace
}  // namespace e2e
