/*
 * Tests Configuration, the JSON settings file read from the "cfg" child of a deployment folder.
 * Each fixture builds a temporary deployment "dep1" with an empty "cfg" folder. WriteConfig puts
 * text into cfg/deployment.cfg and Deployment loads it through getDeploymentConfig, which answers
 * null rather than raising when the place or the text does not fit. Other tests build a
 * Configuration directly, to check what Load and Save raise or return, how Get turns each JSON
 * kind into text, and how Set and Save write the indented document.
 */
#include "settings/Configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FolderItem.h"
#include "support/IOFailure.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderItem;

// Opened in binary so the bytes Save wrote are compared exactly, with no newline translation.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Get's answer as text, or the message of the exception it raises.
std::string GetText(const Configuration& config, const std::string& name) {
  // Only ConfigurationItemNotFoundException becomes text; any other exception escapes and fails
  // the test. The class-name prefix lets one string check both the kind and the message.
  try {
    return config.Get(name).ToText();
  } catch (const ConfigurationItemNotFoundException& e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
}

class ConfigurationTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so dir exists before deployment and cfg are built
  // from its path.
  TempDir dir;
  std::string deployment = dir.file("dep1");
  std::string cfg = deployment + "/cfg";

  // Every test starts with cfg present, so tests that load through Deployment vary only the file's
  // text.
  void SetUp() override { fs::create_directories(cfg); }
  void WriteConfig(const std::string& text) {
    // Binary keeps a byte order mark and blanks exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete before anything reads it.
    std::ofstream(cfg + "/deployment.cfg", std::ios::binary) << text;
  }
  std::shared_ptr<Configuration> Deployment() {
    // The deployment folder is passed, not cfg: getDeploymentConfig looks for the file in the
    // folder's "cfg" child.
    return getDeploymentConfig(FolderItem::Make(deployment), "deployment.cfg");
  }
};

// loads says whether getDeploymentConfig answers non-null; nameValue is checked only when it does.
struct LoadCase {
  const char* name;
  std::string text;
  bool loads;
  std::string nameValue;  // Get("Name") as text, or the exception
};

// Lets gtest show a case by its name rather than dumping the struct's bytes, some of which are a
// byte order mark.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigurationLoadTest : public ConfigurationTest, public ::testing::WithParamInterface<LoadCase> {};

// Empty, blank, bare number, bare string and truncated texts give no configuration. An array loads
// but answers no Name, as does a lowercase "name", since member names match case-sensitively.
TEST_P(ConfigurationLoadTest, LoadsOnlyJSONObjectsAndArrays) {
  const LoadCase& c = GetParam();
  WriteConfig(c.text);
  const auto config = Deployment();
  ASSERT_EQ(config != nullptr, c.loads);
  if (config) {
    EXPECT_EQ(GetText(*config, "Name"), c.nameValue);
  }
}

// An object with a Name, open for one more member "Deep".
const std::string kNamed = "{\"Name\":\"dep1\",\"Deep\":";
// The text GetText gives when Get finds no member called Name.
const std::string kNoName = "ConfigurationItemNotFoundException: Configuration value 'Name' does not exist.";

// A byte order mark is accepted only as the first bytes, not after a blank. Nesting: "Deep" holds
// 511 brackets inside the outer object, 512 levels in all, and loads; 512 brackets, or 513 levels,
// do not.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigurationLoadTest,
    ::testing::Values(LoadCase{"Empty", "", false, ""}, LoadCase{"Blank", " \n\t \n", false, ""},
                      LoadCase{"BareNumber", "42", false, ""}, LoadCase{"BareString", "\"dep1\"", false, ""},
                      LoadCase{"Truncated", "{\"Name\":\"dep1\"", false, ""},
                      LoadCase{"Array", "[{\"Name\":\"dep1\"}]", true, kNoName},
                      LoadCase{"NameInLowerCase", "{\"name\":\"dep1\"}", true, kNoName},
                      LoadCase{"Object", " {\"Name\":\"dep1\",\"Other\":[1,2]}", true, "dep1"},
                      LoadCase{"ByteOrderMark", "\xEF\xBB\xBF\n{\"Name\":\"dep1\"}", true, "dep1"},
                      LoadCase{"ByteOrderMarkAfterABlank", " \xEF\xBB\xBF{\"Name\":\"dep1\"}", false, ""},
                      LoadCase{"NestedToTheLimit",
                               kNamed + std::string(511, '[') + std::string(511, ']') + "}", true, "dep1"},
                      LoadCase{"NestedTooDeep", kNamed + std::string(512, '[') + std::string(512, ']') + "}",
                               false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Strings come back unquoted, true as "True", null as empty text, and an object as compact JSON.
// operator[] answers the same as Get.
TEST_F(ConfigurationTest, GetAnswersMembersOfEveryKind) {
  WriteConfig(
      R"({"Name":"dep1","Status":"Active","Count":5,"Rate":0.5,"On":true,"Off":null,"Tree":{"a":1}})");
  const auto config = Deployment();
  ASSERT_TRUE(config);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Name", "dep1"},
      {"Status", "Active"},
      {"Count", "5"},
      {"Rate", "0.5"},
      {"On", "True"},
      {"Off", ""},
      {"Tree", R"({"a":1})"},
      {"status", "ConfigurationItemNotFoundException: Configuration value 'status' does not exist."},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(GetText(*config, name), text) << name;
  EXPECT_EQ((*config)["Count"].ToText(), "5");
}

// Each of these places yields null rather than an exception. The last check shows that the same
// file does load from the right place, so each null comes from the place alone.
TEST_F(ConfigurationTest, MissingOrMisshapenPlacesGiveNoConfiguration) {
  WriteConfig(R"({"Name":"dep1"})");
  dir.write("other", "");
  fs::create_directories(dir.file("nocfg"));
  fs::create_directories(dir.file("cfgfile"));
  dir.write("cfgfile/cfg", R"({"Name":"dep1"})");

  struct Case {
    platform::FolderItemPtr deployment;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {nullptr, "deployment.cfg"},
      {FolderItem::Make(dir.file("missing")), "deployment.cfg"},
      {FolderItem::Make(dir.file("other")), "deployment.cfg"},    // deployment is a file
      {FolderItem::Make(dir.file("nocfg")), "deployment.cfg"},    // no "cfg"
      {FolderItem::Make(dir.file("cfgfile")), "deployment.cfg"},  // "cfg" is a file
      {FolderItem::Make(deployment), "other.cfg"},                // no such file
      {FolderItem::Make(deployment), ".."},                       // no item for the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getDeploymentConfig(c.deployment, c.fileName), nullptr)
        << (c.deployment ? c.deployment->NativePath() : "nil") << " " << c.fileName;
  }
  EXPECT_NE(getDeploymentConfig(FolderItem::Make(deployment), "deployment.cfg"), nullptr);
}

// A null folder or a name that gives no item raises before the file is read, with ErrorNumber 0.
// With an empty name, nothing appears between "Load():" and "returned".
TEST_F(ConfigurationTest, LoadNamesWhatFailed) {
  struct Case {
    platform::FolderItemPtr folder;
    std::string fileName;
    std::string className, message;
  };
  // The truncated text matters only to the last case: the first three fail before any file is
  // read.
  WriteConfig("{\"Name\":");
  const std::vector<Case> cases = {
      {nullptr, "deployment.cfg", "ConfigurationFolderNotFoundException",
       "Configuration.Load(): top level folder is not initialized (is nil)"},
      {FolderItem::Make(cfg), "", "ConfigurationFileNotFoundException",
       "Configuration.Load(): returned nil in:" + cfg},
      {FolderItem::Make(cfg), "a/b", "ConfigurationFileNotFoundException",
       "Configuration.Load():a/b returned nil in:" + cfg},
  };
  for (const auto& c : cases) {
    Configuration config(c.folder, c.fileName);
    try {
      config.Load();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const platform::RuntimeException& e) {
      EXPECT_EQ(e.ClassName(), c.className);
      EXPECT_EQ(e.Message, c.message);
      EXPECT_EQ(e.ErrorNumber, 0);
    }
  }

  Configuration bad(FolderItem::Make(cfg), "deployment.cfg");
  try {
    bad.Load();
    FAIL() << "no exception";
  } catch (const ConfigurationBadFormatException& e) {
    // The message prefix carries the file name, then the cfg path and a newline; the parser's text
    // comes after it.
    const std::string head = "Configuration.Load():deployment.cfg JSON Error:" + cfg + "\n";
    EXPECT_EQ(e.Message.substr(0, head.size()), head);
    EXPECT_GT(e.Message.size(), head.size());  // the parser's own message follows
  }
  // A Load that failed on the format leaves no values behind.
  EXPECT_EQ(GetText(bad, "Name"),
            "ConfigurationItemNotFoundException: Configuration value 'Name' does not exist.");
}

// A missing file is the one failure that Load reports by returning false rather than raising.
TEST_F(ConfigurationTest, LoadOfAMissingFileAnswersFalse) {
  Configuration config(FolderItem::Make(cfg), "deployment.cfg");
  EXPECT_FALSE(config.Load());
  EXPECT_EQ(GetText(config, "Name"),
            "ConfigurationItemNotFoundException: Configuration value 'Name' does not exist.");
}

TEST_F(ConfigurationTest, UnreadableFileRaisesIOException) {
  WriteConfig(R"({"Name":"dep1"})");
  // The folder gets 0755 so that another user can reach the file, while the file gets 0200,
  // write-only for its owner, so that an open for reading fails.
  chmod(dir.path().c_str(), 0755);
  chmod((cfg + "/deployment.cfg").c_str(), 0200);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    try {
      getDeploymentConfig(FolderItem::Make(deployment), "deployment.cfg");
      checks.Expect(false, "no exception");
    } catch (const platform::IOException&) {
    }
    return checks.Result();
  });
}

// Only a file that is not there is missing: the open of one that cannot be looked at (here links that loop)
// tells why it cannot be read.
TEST_F(ConfigurationTest, FileThatCannotBeLookedAtRaisesIOException) {
  // The link names itself, so opening it fails with ELOOP rather than reporting the file as
  // missing.
  ASSERT_EQ(::symlink("deployment.cfg", (cfg + "/deployment.cfg").c_str()), 0);
  struct Case {
    const char* name;
    std::function<void()> load;
  };
  const std::vector<Case> cases = {
      {"Load", [&] { Configuration(FolderItem::Make(cfg), "deployment.cfg").Load(); }},
      {"getDeploymentConfig", [&] { Deployment(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // IOFailureOf fails the test if nothing raises. The Reason must name the looping path.
    const platform::IOException e = testsupport::IOFailureOf(c.load);
    EXPECT_EQ(e.ErrorNumber, ELOOP);
    EXPECT_NE(e.Reason.find(cfg + "/deployment.cfg"), std::string::npos) << e.Reason;
  }
}

TEST_F(ConfigurationTest, SetAndSaveWriteTheIndentedDocument) {
  Configuration config(FolderItem::Make(cfg), "saved.cfg");
  // Setting Name a second time replaces its value but keeps its first position. The call operator
  // sets values like Set.
  config.Set("Name", "dep1");
  config("Path", "a/b");
  config.Set("Name", "dep2");
  ASSERT_TRUE(config.Save());
  // Expected output: two-space indent, no blank after the colon, "/" written as "\/", and no final
  // newline.
  EXPECT_EQ(ReadFile(cfg + "/saved.cfg"), "{\n  \"Name\":\"dep2\",\n  \"Path\":\"a\\/b\"\n}");

  // Reading the file back turns "\/" into "/" again.
  Configuration again(FolderItem::Make(cfg), "saved.cfg");
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(GetText(again, "Path"), "a/b");

  // Saving into a folder that does not exist returns false rather than raising.
  Configuration nowhere(FolderItem::Make(dir.file("missing")), "saved.cfg");
  EXPECT_FALSE(nowhere.Save());
}

// Both a null folder and the name "..", which gives no item, raise
// ConfigurationFolderNotFoundException from Save.
TEST_F(ConfigurationTest, SaveNamesWhatFailed) {
  struct Case {
    platform::FolderItemPtr folder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, "Configuration.Save(): top level folder is not initialized (is nil)"},
      {FolderItem::Make(cfg), "Configuration.Save():.. returned nil in:" + cfg},
  };
  for (const auto& c : cases) {
    Configuration config(c.folder, "..");
    try {
      config.Save();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const ConfigurationFolderNotFoundException& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

}  // namespace
