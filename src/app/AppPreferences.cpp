#include "app/App.h"
#include "settings/Preferences.h"

void App::LoadAppPreferences() {
  PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
  if (!prefs.Load()) {
    // Only a file that is missing or unusable gets the root defaults; a loaded file keeps what it has.
    prefs.Set("ProjectRootFolder", "Tesvu5");
    prefs.Set("PathDelimiter", "/");
    auto documents = platform::SpecialFolder::Documents();
    prefs.Set("ProjectRootPath", documents && documents->Exists() ? documents->NativePath() : std::string());
  }
  auto addWhenMissing = [&prefs](const char* key, const char* value) {
    try {
      prefs.Get(key).ToText();
    } catch (const PreferencesModule::PreferenceNotFoundException&) {
      prefs.Set(key, value);
    }
  };
  addWhenMissing("LogLevel", "INFO");
  addWhenMissing("DeploymentCfgName", "deployment.cfg");
  if (!prefs.Save()) LogNewMessage("WARNING", "Preferences save failed.");
}
