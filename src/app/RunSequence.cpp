#include <optional>

#include "app/App.h"
#include "options/OptionParser.h"
#include "platform/Console.h"
#include "platform/FolderLock.h"
#include "platform/Leftovers.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "records/RecordDatabase.h"
#include "recovery/RecordLog.h"
#include "settings/Configuration.h"
#include "settings/FolderUtils.h"
#include "settings/Preferences.h"

using platform::EndOfLine;

namespace {

std::string pref(const char* key) {
  return PreferencesModule::Preferences()[key].ToText();
}

// One run per deployment at a time: two runs would tear each other's flat-file lines and the last RCD file
// written would drop the other's numbers. The lock is on the deployment folder itself, which no one replaces
// during a run, as a shipping agent may replace the archive folder.
std::unique_ptr<platform::FolderLock> lockDeployment(App& app, const platform::FolderItem& deployment,
                                                     const std::string& deploymentPath) {
  auto lock = std::make_unique<platform::FolderLock>(deployment);
  switch (lock->Result()) {
    case platform::FolderLock::State::Held:
      break;
    case platform::FolderLock::State::HeldByOther:
      app.LogNewMessage("FATAL", "Another run of this deployment is under way:" + deploymentPath);
      app.QuitWithPause(1);
    case platform::FolderLock::State::Unsupported:
      app.LogNewMessage("WARNING", "Cannot lock the deployment against a second run (" +
                                       platform::SystemText(lock->ErrorNumber()) +
                                       "), going on without the lock:" + deploymentPath);
      break;
    case platform::FolderLock::State::Failed:
      // A folder the run may write and search but not read passes every other step by path: going on
      // without the lock would let a second run tear the RCD file.
      app.LogNewMessage("FATAL", "Cannot lock the deployment against a second run (" +
                                     platform::SystemText(lock->ErrorNumber()) + "):" + deploymentPath);
      app.QuitWithPause(1);
  }
  return lock;
}

// The RCD file in the deployment folder that the lookup found, whatever case the deployment was typed in.
// kind is how the path built from the typed names reads: a name typed into a URL is URL text itself.
std::string rcdPathIn(const platform::FolderItem& deployment, const std::string& rcdName,
                      platform::FolderItem::PathKind kind) {
  if (kind == platform::FolderItem::PathURL) return deployment.URLPath() + "/" + rcdName;
  const std::string path = deployment.NativePath() + "/" + rcdName;
  // The record log reads a path holding "file:" as a URL, so such a path goes to it as one.
  if (RecordRecoveryUtils::RcdPathKind(path) == platform::FolderItem::PathPOSIX) return path;
  return platform::FolderItem(path).URLPath();
}

// The RCD file as the record log reads its path; none for a path it refuses itself.
std::optional<platform::FolderItem> rcdItem(const std::string& rcdPath) {
  try {
    return platform::FolderItem(rcdPath, RecordRecoveryUtils::RcdPathKind(rcdPath));
  } catch (const platform::UnsupportedFormatException&) {
    return std::nullopt;
  }
}

// The hidden files a killed run of the deployment left: copies in the archive, of any raw file, and new files
// beside the RCD file. Under the lock no other run of it is under way, so they are all leftovers, whatever
// process id they carry: in a container every run is process 1, alive outside it, and ids are reused.
// Without the lock another run may be writing them: only those of a gone process, or of our own id, go.
void removeLeftovers(const platform::FolderLock& lock, const platform::FolderItem& archive,
                     const std::string& rcdPath) {
  const platform::LeftoverOwners owners = lock.Result() == platform::FolderLock::State::Held
                                              ? platform::LeftoverOwners::Any
                                              : platform::LeftoverOwners::GoneOrOurs;
  platform::RemoveLeftovers(archive.NativePath(), platform::AnyCopyProcessId, owners);
  const std::optional<platform::FolderItem> rcd = rcdItem(rcdPath);
  const platform::FolderItemPtr folder = rcd ? rcd->Parent() : nullptr;
  if (!folder) return;
  const std::string prefix = platform::LeftoverPrefix(rcd->Name(), ".new");
  platform::RemoveLeftovers(
      folder->NativePath(),
      [&](std::string_view name) {
        return platform::LeftoverProcessId(name, prefix, platform::LeftoverForm::NewFile);
      },
      owners);
}

bool liesIn(const std::string& path, const std::string& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// Why the RCD file may not stand at rcdPath, read as the record log reads it (empty when it may). It is
// replaced after every raw file, so it must never be one of the run's own files: a name typed wrong would
// replace an unread raw file, the database or the configuration. Paths are compared resolved, so
// "./downloads/x", "downloads//x" and a link into downloads all count.
std::string rcdPlaceRefusal(const platform::FolderItem& deployment, const std::string& rcdPath) {
  const std::optional<platform::FolderItem> rcd = rcdItem(rcdPath);
  if (!rcd) return {};
  const std::string resolved = rcd->ResolvedPath();
  for (const char* own : {"downloads", "archive", "data", "database", "cfg"}) {
    if (liesIn(resolved, deployment.Child(own)->ResolvedPath()))
      return " Record recovery filename in config file may not lie in the deployment's downloads, archive, "
             "data, database or cfg folder:";
  }
  // A look that fails once the entry is seen ends the run here too, loudly and before anything is written;
  // one that cannot see the entry at all leaves it to readRCD's open, which ends the run when it fails.
  if (rcd->EntryExists() && !rcd->IsRegularFile())
    return " Record recovery filename in config file may not name anything but a regular file:";
  return {};
}

}  // namespace

void App::Event_Run(const std::vector<std::string>& args) {
  const std::string eol(EndOfLine);
  platform::StdErrWrite("System.CommandLine:" + platform::System::CommandLine() + eol);
  platform::StdErrWrite(std::string("Tesvu5Extract vsn:") + LongVersion + eol);

  ParseOptions(args);
  if (Options->HelpRequested()) {
    Options->ShowHelp("Help");
    QuitWithPause(0);
  }
  if (Options->BooleanValue("version", false)) {
    platform::StdErrWrite(std::string("Tesvu5Extract vsn:") + LongVersion + eol);
    QuitWithPause(0);
  }

  PreferencesModule::Initialize("Tesvu5Apps");
  LoadAppPreferences();

  std::string level = Options->StringValue("loglevel", "");
  if (level.empty()) level = pref("LogLevel");
  mLogLevel = level;
  AttachLogHandler();
  LogUnloadablePreferences();

  const std::string deployment = Options->StringValue("deployment", "");
  const std::string rootPath = pref("ProjectRootPath");
  const std::string D = pref("PathDelimiter");
  const std::string rootFolder = pref("ProjectRootFolder");
  const std::string root = rootPath + (FolderUtils::endsWith(rootPath, D) ? "" : D) + rootFolder;

  LogNewMessage("INFO", "Deployments path:" + root);
  platform::FolderItemPtr top;
  try {
    top = getTopLevelProjectFolder(root, true, false);
  } catch (const FolderUtils::FolderUtilsException& e) {
    LogNewMessage("FATAL", e.Message);
    QuitWithPause(1);
  }

  LogNewMessage("INFO", "Deployment target from cmd line:" + root + D + deployment);
  platform::FolderItemPtr dep;
  try {
    dep = getDeploymentFolderByName(top, deployment);
  } catch (const FolderUtils::FolderUtilsException& e) {
    LogNewMessage("FATAL", e.Message);
    QuitWithPause(1);
  }

  const std::string cfgName = pref("DeploymentCfgName");
  const std::string cfgPath = root + D + deployment + D + "cfg" + D + cfgName;
  LogNewMessage("INFO", "Getting deployment config file:" + cfgPath);
  mConfig = getDeploymentConfig(dep, cfgName);
  if (!mConfig) {
    LogNewMessage("FATAL", "Unable to find or unable to parse the deployment cfg file:" + cfgPath);
    QuitWithPause(1);
  }

  try {
    const std::string name = mConfig->Get("Name").ToText();
    if (name != deployment) {
      LogNewMessage("FATAL",
                    "Name key mismatch in deployment.cfg expected:" + deployment + " found:" + name + eol);
      QuitWithPause(1);
    }
  } catch (const ConfigurationItemNotFoundException&) {
    LogNewMessage("FATAL", "Name key is missing in deployment.cfg expected:" + deployment + eol);
    QuitWithPause(1);
  }

  try {
    if (mConfig->Get("Status").ToText() != "Active") {
      LogNewMessage(
          "FATAL",
          "Status entry in deployment.cfg is not 'Active' for this deployment which we interpret as it "
          "being locked");
      QuitWithPause(1);
    }
  } catch (const ConfigurationItemNotFoundException&) {
    LogNewMessage("FATAL", "Status key is missing in deployment.cfg");
    QuitWithPause(1);
  }

  // Each subfolder is created when missing and must then pass the folder check with write access.
  auto subfolder = [&](const char* name, const char* sentence) {
    platform::FolderItemPtr folder = dep->Child(name);
    try {
      if (!folder->Exists()) folder->CreateAsFolder();
      FolderUtils::checkfolder(folder, true);
    } catch (const FolderUtils::FolderUtilsException& e) {
      LogNewMessage("FATAL", e.Message + sentence);
      QuitWithPause(1);
    }
    return folder;
  };
  auto downloads =
      subfolder("downloads", " Download target is missing the 'downloads' folder or it is not writeable.");
  auto archive =
      subfolder("archive", " Download arget is missing the 'archive' folder or it is not writeable.");
  platform::FolderItemPtr data;
  if (mDoFlatfiles)
    data = subfolder("data", " Download target is missing the 'data' folder or it is not writeable");
  if (mDoDatabase)
    subfolder("database", " Download target is missing the 'database' folder or it is not writeable");

  const auto runLock = lockDeployment(*this, *dep, root + D + deployment);

  if (mDoDatabase) {
    const std::string dbPath = root + D + deployment + D + "database" + D + deployment + ".sqlite";
    LogNewMessage("INFO", "Getting deployment database file:" + dbPath);
    mDatabase = getDatabase(dep, deployment + ".sqlite");
    if (!mDatabase) {
      LogNewMessage("FATAL", "Unable to locate or unable to connect to database file:" + dbPath);
      QuitWithPause(1);
    }
  }

  std::string rcdName;
  try {
    rcdName = mConfig->Get("ExtractReceivedRecordFile").ToText();
  } catch (const ConfigurationItemNotFoundException&) {
    LogNewMessage("FATAL", " No record recovery filename found in config file.");
    QuitWithPause(1);
  }

  // Joined as they are: a root path ending in the delimiter doubles it here.
  const std::string rcdPath = rootPath + D + rootFolder + D + deployment + D + rcdName;
  // The RCD file is replaced after every raw file: a name that climbs out of the deployment would have a
  // file elsewhere replaced.
  const platform::FolderItem::PathKind rcdKind = RecordRecoveryUtils::RcdPathKind(rcdPath);
  if (platform::FolderItem::HasParentComponent(rcdName, rcdKind)) {
    LogNewMessage("FATAL",
                  " Record recovery filename in config file may not hold a '..' component:" + rcdName);
    QuitWithPause(1);
  }
  const std::string rcdFile = rcdPathIn(*dep, rcdName, rcdKind);
  if (const std::string refusal = rcdPlaceRefusal(*dep, rcdFile); !refusal.empty()) {
    LogNewMessage("FATAL", refusal + rcdName);
    QuitWithPause(1);
  }
  removeLeftovers(*runLock, *archive, rcdFile);
  LogNewMessage("INFO", "Accessing RCD file:" + rcdPath);
  mExtractRecordLog = std::make_shared<RecordRecoveryUtils::RecordLog>(rcdFile);
  mExtractRecordLog->readRCD();
  if (mExtractRecordLog->empty()) {
    LogNewMessage("WARNING", " The tesvu received record recovery log is empty.");
  }

  const bool leftForAPerson = processDownloads(downloads, data, archive);

  LogNewMessage("INFO",
                "app.run():  Total number of records encountered:" + platform::CStr(mRecordsEncountered));
  LogNewMessage("INFO", "app.run():  Total number of records processed to files:" +
                            platform::CStr(mRecordsWrittenToFile));
  LogNewMessage("INFO", "app.run():  Total number of records processed to database:" +
                            platform::CStr(mRecordsWrittenToDatabase));
  // A complete run all the same, but one that cron must report: the next run cannot clear it by itself.
  QuitWithPause(leftForAPerson ? 3 : 0);
}
