/*
 * Loads the preferences and completes them so that every run finds the keys it reads. When loading
 * fails, the file is kept aside and the three root defaults replace it. LogLevel and
 * DeploymentCfgName are then added only when missing, and the result is saved, with a WARNING if
 * the save fails. LogUnloadablePreferences reports the unloadable file later, once the log
 * threshold is known.
 */
#include "app/App.h"
#include "platform/RuntimeException.h"
#include "settings/Preferences.h"

void App::LoadAppPreferences() {
  PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
  if (!prefs.Load()) {
    prefs.KeepUnloadable();
    // Only a file that is missing or unusable gets the root defaults; a loaded file keeps what it has.
    prefs.Set("ProjectRootFolder", "Tesvu5");
    prefs.Set("PathDelimiter", "/");
    auto documents = platform::SpecialFolder::Documents();
    // With no Documents folder, the root path is stored as an empty string rather than left unset.
    prefs.Set("ProjectRootPath", documents ? documents->NativePath() : std::string());
  }
  auto addWhenMissing = [&prefs](const char* key, const char* value) {
    try {
      // A missing key shows up only as PreferenceNotFoundException; a present value is kept
      // whatever its text.
      prefs.Get(key).ToText();
    } catch (const PreferencesModule::PreferenceNotFoundException&) {
      prefs.Set(key, value);
    }
  };
  addWhenMissing("LogLevel", "INFO");
  addWhenMissing("DeploymentCfgName", "deployment.cfg");
  if (!prefs.Save()) LogNewMessage("WARNING", "Preferences save failed.");
}

void App::LogUnloadablePreferences() {
  const auto& file = PreferencesModule::Preferences().UnloadableFile();
  // An empty path means no file failed to load, so nothing is logged.
  if (file.path.empty()) return;
  if (file.kept) {
    LogNewMessage("WARNING", "Preferences file " + file.path + " does not load: kept as " + file.keptAs +
                                 ", the defaults replace it.");
  } else {
    LogNewMessage("WARNING", "Preferences file " + file.path + " does not load and cannot be kept as " +
                                 file.keptAs + " (" + platform::SystemText(file.error) +
                                 "): it stays as it is, the run goes on with the defaults.");
  }
}
