#pragma once

#include <memory>
#include <string>

#include "platform/FolderItem.h"
#include "platform/JSONItem.h"
#include "platform/RuntimeException.h"
#include "platform/Variant.h"

TESVU_DECLARE_EXCEPTION(ConfigurationFolderNotFoundException, platform::RuntimeException,
                        "ConfigurationFolderNotFoundException");
TESVU_DECLARE_EXCEPTION(ConfigurationFileNotFoundException, platform::RuntimeException,
                        "ConfigurationFileNotFoundException");
TESVU_DECLARE_EXCEPTION(ConfigurationBadFormatException, platform::RuntimeException,
                        "ConfigurationBadFormatException");

// Raised by Get for a member the document lacks.
class ConfigurationItemNotFoundException : public platform::RuntimeException {
 public:
  explicit ConfigurationItemNotFoundException(const std::string& key);
  const char* ClassName() const noexcept override { return "ConfigurationItemNotFoundException"; }
};

// A deployment's JSON configuration file, read by member name.
class Configuration {
 public:
  Configuration(platform::FolderItemPtr folder, std::string fileName);

  bool Load();
  bool Save();
  platform::Variant Get(const std::string& name) const;  // raises ConfigurationItemNotFoundException
  platform::Variant operator[](const std::string& name) const { return Get(name); }
  void Set(const std::string& name, const platform::Variant& value);
  // The assignment form of the lookup: config(name, value) does what Set does. It is no operator[] overload,
  // so that config[name] on a non-const configuration still answers the value.
  void operator()(const std::string& name, const platform::Variant& value) { Set(name, value); }

 protected:
  platform::JSONItem mConfiguration;
  platform::FolderItemPtr mCfgFileFolder;
  std::string mCfgFileName;
};

// The loaded configuration of a deployment folder's "cfg" folder, or nothing when a folder or the file is
// missing or the file is not valid JSON (a UTF-8 byte-order mark at its start is skipped). An unreadable
// file raises IOException.
std::shared_ptr<Configuration> getDeploymentConfig(const platform::FolderItemPtr& deployment,
                                                   const std::string& fileName);
