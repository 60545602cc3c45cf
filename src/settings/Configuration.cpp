#include "settings/Configuration.h"

#include <utility>

#include "platform/Streams.h"
#include "platform/Text.h"

ConfigurationItemNotFoundException::ConfigurationItemNotFoundException(const std::string& key)
    : platform::RuntimeException("Configuration value '" + key + "' does not exist.") {}

Configuration::Configuration(platform::FolderItemPtr folder, std::string fileName)
    : mCfgFileFolder(std::move(folder)), mCfgFileName(std::move(fileName)) {
  mConfiguration.Compact = false;
}

bool Configuration::Load() {
  if (!mCfgFileFolder) {
    throw ConfigurationFolderNotFoundException(
        "Configuration.Load(): top level folder is not initialized (is nil)");
  }
  const platform::FolderItemPtr file = mCfgFileFolder->Child(mCfgFileName);
  if (!file) {
    throw ConfigurationFileNotFoundException("Configuration.Load():" + mCfgFileName +
                                             " returned nil in:" + mCfgFileFolder->NativePath());
  }
  // A failed look is no absence: the open then tells whether the file can be read.
  if (file->Examine().kind == platform::FolderItem::Look::Gone) return false;

  // An unreadable file is not a format error: its IOException goes to the caller.
  auto in = platform::TextInputStream::Open(*file);
  const std::string text = in->ReadAll();
  in->Close();

  try {
    mConfiguration.Load(platform::SkipByteOrderMark(text));
  } catch (const platform::JSONException& e) {
    throw ConfigurationBadFormatException("Configuration.Load():" + mCfgFileName +
                                          " JSON Error:" + mCfgFileFolder->NativePath() +
                                          std::string(platform::EndOfLine) + e.Message);
  }
  return true;
}

bool Configuration::Save() {
  if (!mCfgFileFolder) {
    throw ConfigurationFolderNotFoundException(
        "Configuration.Save(): top level folder is not initialized (is nil)");
  }
  const platform::FolderItemPtr file = mCfgFileFolder->Child(mCfgFileName);
  if (!file) {
    throw ConfigurationFolderNotFoundException("Configuration.Save():" + mCfgFileName +
                                               " returned nil in:" + mCfgFileFolder->NativePath());
  }
  const std::string text = mConfiguration.ToString();
  try {
    auto out = platform::TextOutputStream::Create(*file);
    out->Write(text);
    out->Close();
  } catch (const platform::IOException&) {
    return false;
  }
  return true;
}

platform::Variant Configuration::Get(const std::string& name) const {
  if (!mConfiguration.HasName(name)) throw ConfigurationItemNotFoundException(name);
  return mConfiguration.Value(name);
}

void Configuration::Set(const std::string& name, const platform::Variant& value) {
  mConfiguration.SetValue(name, value);
}

std::shared_ptr<Configuration> getDeploymentConfig(const platform::FolderItemPtr& deployment,
                                                   const std::string& fileName) {
  if (!deployment || !deployment->Exists() || !deployment->Directory()) return nullptr;
  const platform::FolderItemPtr cfg = deployment->Child("cfg");
  if (!cfg || !cfg->Exists() || !cfg->Directory()) return nullptr;
  const platform::FolderItemPtr file = cfg->Child(fileName);
  // Missing only when it is not there: a file whose look fails goes on to be opened, and an open that
  // fails ends the run with its reason, as for an unreadable file.
  if (!file || file->Examine().kind == platform::FolderItem::Look::Gone) return nullptr;

  auto config = std::make_shared<Configuration>(cfg, fileName);
  try {
    // Its answer is not needed: the file was just seen; should it vanish, the configuration stays empty.
    config->Load();
  } catch (const ConfigurationFolderNotFoundException&) {
    return nullptr;
  } catch (const ConfigurationBadFormatException&) {
    return nullptr;
  }
  return config;
}
