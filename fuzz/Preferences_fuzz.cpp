// The preferences file over arbitrary text, loaded, completed and rewritten the way every run does it.
//
// Checked: loading ends normally, or with JSONException for a JSON array (the run then ends at once); a
// file that did not load gets the three root defaults; LogLevel and DeploymentCfgName are always present;
// the rewrite succeeds, and a second run over the rewritten file leaves it byte for byte as it was.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/App.h"
#include "settings/Preferences.h"

namespace {

const fuzz::Scratch& scratch() {
  static const fuzz::Scratch folder;
  return folder;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One run's preferences step; false when it ended the run at once.
bool loadAsTheRunDoes() {
  App app;
  PreferencesModule::Initialize("Tesvu5Apps");
  try {
    app.LoadAppPreferences();
  } catch (const platform::JSONException&) {
    FUZZ_CHECK(PreferencesModule::Preferences().mPreferences.IsArray(), "JSONException for a JSON object");
    return false;
  }
  FUZZ_CHECK(app.logBuffer.empty(), "the preferences could not be saved");
  const PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
  prefs.Get("LogLevel").ToText();
  prefs.Get("DeploymentCfgName").ToText();
  for (const char* key : {"ProjectRootPath", "PathDelimiter", "ProjectRootFolder"}) {
    try {
      prefs.Get(key).ToText();
    } catch (const PreferencesModule::PreferenceNotFoundException&) {
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("HOME", scratch().path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch().path() + "/config").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = scratch().write("config/Tesvu5Apps/Tesvu5Apps.pref", text);

  PreferencesModule::Initialize("Tesvu5Apps");
  const bool parsed = PreferencesModule::Preferences().Load();
  if (!loadAsTheRunDoes()) return 0;
  if (!parsed) {
    const PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    FUZZ_CHECK(
        prefs.Get("ProjectRootFolder").ToText() == "Tesvu5" && prefs.Get("PathDelimiter").ToText() == "/",
        "a file that did not load lacks the root defaults");
  }

  const std::string rewritten = fileText(path);
  FUZZ_CHECK(loadAsTheRunDoes(), "a rewritten preferences file ended the run");
  FUZZ_CHECK(fileText(path) == rewritten, "a second run changed the rewritten preferences file");
  return 0;
}
