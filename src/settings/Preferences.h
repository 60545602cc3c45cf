#pragma once

#include <memory>
#include <string>

#include "platform/FolderItem.h"
#include "platform/JSONItem.h"
#include "platform/RuntimeException.h"
#include "platform/Variant.h"

namespace PreferencesModule {

class PreferenceNotFoundException : public platform::RuntimeException {
 public:
  explicit PreferenceNotFoundException(const std::string& key);
  const char* ClassName() const noexcept override { return "PreferencesModule.PreferenceNotFoundException"; }
};

// The per-user preferences: a JSON object in <application data>/<app name>/<app name>.pref.
class Prefs {
 public:
  explicit Prefs(std::string appName);

  platform::Variant Get(const std::string& name) const;  // raises PreferenceNotFoundException
  // True when the file existed and parsed (after a UTF-8 byte-order mark, if any); sets the file item either
  // way. An unreadable file raises IOException.
  bool Load();
  platform::Variant operator[](const std::string& name) const { return Get(name); }
  // Replaces the file whole (never its folder, which is never created); false on any failure, and while an
  // unloadable file could not be kept.
  bool Save();
  void Set(const std::string& name, const platform::Variant& value);

  // A file that Load found holding more than white space but could not load (not JSON, not UTF-8, nested too
  // deep) is the user's own: before the defaults replace it, KeepUnloadable renames it to its name with
  // ".unreadable" added, replacing an older one. When that fails, Save leaves the file as it is.
  struct Unloadable {
    std::string path;    // the file that did not load; empty when Load found none
    std::string keptAs;  // where it is kept
    bool kept = false;
    int error = 0;  // errno of a failed rename
  };
  void KeepUnloadable();
  const Unloadable& UnloadableFile() const { return mUnloadable; }

  platform::JSONItem mPreferences;

 private:
  platform::FolderItemPtr mPreferencesFile;
  std::string mAppName;
  Unloadable mUnloadable;
};

// The one preferences object of the process; null until Initialize.
Prefs& Preferences();
void Initialize(const std::string& appName);

}  // namespace PreferencesModule
