/*
 * Holds the process's preferences as one JSON object, read from and written to a per-user file
 * through the single Prefs that Initialize creates and Preferences returns. Load finds the file
 * item, reads the file, and records a file that held content but would not parse. KeepUnloadable
 * must rename such a file before Save will replace it. Save then writes the whole object through
 * an AtomicFile.
 */
#include "settings/Preferences.h"

#include "platform/Streams.h"
#include "platform/Text.h"

namespace PreferencesModule {

namespace {
// Replaced by each Initialize; Preferences dereferences it, so Initialize must come first.
std::unique_ptr<Prefs> gPreferences;
}

PreferenceNotFoundException::PreferenceNotFoundException(const std::string& key)
    : RuntimeException("Preference value '" + key + "' does not exist.") {}

Prefs::Prefs(std::string appName) : mAppName(std::move(appName)) {
  mPreferences.Compact = false;
}

platform::Variant Prefs::Get(const std::string& name) const {
  if (!mPreferences.HasName(name)) throw PreferenceNotFoundException(name);
  return mPreferences.Value(name);
}

bool Prefs::Load() {
  auto appData = platform::SpecialFolder::ApplicationData();
  // A missing application-data or application folder leaves the file item null, so Load and Save
  // both answer false.
  auto folder = appData ? appData->Child(mAppName) : nullptr;
  mPreferencesFile = folder ? folder->Child(mAppName + ".pref") : nullptr;
  // Cleared on each Load, so a file that now parses no longer blocks Save.
  mUnloadable = {};
  if (!mPreferencesFile) return false;
  // Only a file that is not there is missing. A failed look goes on to the open, whose failure ends the run:
  // the defaults must never be written over a file that could not be looked at.
  if (mPreferencesFile->Examine().kind == platform::FolderItem::Look::Gone) return false;

  auto input = platform::TextInputStream::Open(*mPreferencesFile);
  std::string text = input->ReadAll();
  input->Close();
  const std::string_view json = platform::SkipByteOrderMark(text);
  try {
    mPreferences.Load(json);
    return true;
  } catch (const platform::JSONException&) {
    // Nothing but white space holds nothing to lose.
    if (json.find_first_not_of(" \t\n\r") != std::string_view::npos)
      mUnloadable = {mPreferencesFile->NativePath(), mPreferencesFile->NativePath() + ".unreadable"};
    return false;
  }
}

void Prefs::KeepUnloadable() {
  // Nothing is recorded, or the file is already kept: repeat calls do nothing.
  if (mUnloadable.path.empty() || mUnloadable.kept) return;
  try {
    mPreferencesFile->RenameTo(platform::FolderItem(mUnloadable.keptAs));
    mUnloadable.kept = true;
  } catch (const platform::IOException& e) {
    // kept stays false here, so Save keeps refusing.
    mUnloadable.error = e.ErrorNumber;
  }
}

bool Prefs::Save() {
  if (!mPreferencesFile) return false;
  // The user's unloadable file would otherwise be overwritten by the defaults.
  if (!mUnloadable.path.empty() && !mUnloadable.kept) return false;
  const std::string text = mPreferences.ToString();
  try {
    platform::AtomicFile file(*mPreferencesFile);
    // A failed open answers false rather than raising.
    if (file.Open() != platform::AtomicFile::OpenResult::Ok) return false;
    file.Write(text);
    file.Commit();
    return true;
  } catch (const platform::IOException&) {
    return false;
  }
}

void Prefs::Set(const std::string& name, const platform::Variant& value) {
  mPreferences.SetValue(name, value);
}

Prefs& Preferences() {
  // Precondition: Initialize was called.
  return *gPreferences;
}

void Initialize(const std::string& appName) {
  gPreferences = std::make_unique<Prefs>(appName);
}

}  // namespace PreferencesModule
