#include "settings/Preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "support/IOFailure.h"
#include "support/TempDir.h"

namespace {

// The application-data folder points into a fresh folder for the test's life.
class PreferencesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::optional<std::string> saved;

  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::filesystem::create_directories(dir.file("App"));
  }
  void TearDown() override {
    if (saved) {
      setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
};

TEST_F(PreferencesTest, ByteOrderMarkIsSkippedAndDeepNestingIsNotJSON) {
  struct Case {
    std::string name, text;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"ByteOrderMark",
       "\xEF\xBB\xBF"
       R"({"LogLevel":"DEBUG","Mine":[1]})",
       true},
      {"Member100000Deep",
       R"({"LogLevel":"DEBUG","Mine":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
  };
  for (const auto& c : cases) {
    dir.write("App/App.pref", c.text);
    PreferencesModule::Prefs prefs("App");
    EXPECT_EQ(prefs.Load(), c.loads) << c.name;
    EXPECT_EQ(prefs.mPreferences.HasName("LogLevel"), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(prefs.Get("LogLevel").ToText(), "DEBUG") << c.name;
      EXPECT_EQ(prefs.Get("Mine").ToText(), "[1]") << c.name;
    }
  }
}

// Only a file that is not there is missing: one that cannot be looked at (here links that loop) raises, so
// that no defaults are saved over it, and stays as it was.
TEST_F(PreferencesTest, FileThatCannotBeLookedAtRaises) {
  const std::string file = dir.file("App/App.pref");
  ASSERT_EQ(::symlink("App.pref", file.c_str()), 0);
  PreferencesModule::Prefs prefs("App");
  const platform::IOException e = testsupport::IOFailureOf([&] { prefs.Load(); });
  EXPECT_EQ(e.ErrorNumber, ELOOP);
  EXPECT_NE(e.Reason.find(file), std::string::npos) << e.Reason;
  EXPECT_EQ(std::filesystem::read_symlink(file), "App.pref");
}

}  // namespace
