/*
 * Finds the project root folder, creating it on request, and finds a deployment folder by name
 * among the root's entries. Each failure is thrown as a FolderUtils exception whose message names
 * the path.
 */
#include "app/App.h"
#include "platform/Text.h"
#include "settings/FolderUtils.h"

using platform::EndOfLine;

platform::FolderItemPtr App::getTopLevelProjectFolder(const std::string& path, bool create, bool ask) {
  platform::FolderItemPtr item;
  try {
    // A path the platform cannot read as a native path surfaces here, and is thrown again as
    // RootPathException carrying the platform's error number.
    item = platform::FolderItem::Make(path, platform::FolderItem::PathNative);
  } catch (const platform::UnsupportedFormatException& e) {
    throw FolderUtils::RootPathException("Invalid directory path:" + std::string(EndOfLine) + path +
                                         std::string(EndOfLine) +
                                         "ErrorNumber:" + platform::CStr(e.ErrorNumber));
  }
  // An existing folder is returned at once, so create and ask matter only when the folder is
  // missing.
  if (item->Exists()) return item;
  if (!create) {
    throw FolderUtils::FolderNotFoundException("Directory not found:" + std::string(EndOfLine) + path +
                                               std::string(EndOfLine) +
                                               "And caller specified NOT to create it if missing.");
  }
  // With ask false the answer is taken as 1, so the folder is made without a prompt.
  const int answer = ask ? FolderUtils::askme("Create the missing project folder " + path + "?") : 1;
  if (answer == 1) FolderUtils::makedirs(path);
  // The item was built before the folder was made, and that same item is returned.
  return item;
}

platform::FolderItemPtr App::getDeploymentFolderByName(const platform::FolderItemPtr& root,
                                                       const std::string& name) {
  try {
    // The check runs with false here, while the run's subfolders are checked with true for write
    // access.
    FolderUtils::checkfolder(root, false);
  } catch (FolderUtils::FolderUtilsException& e) {
    // The message gains this context in place, and the bare throw passes on the same exception
    // object.
    e.Message += ":  getAllDeploymentFolders() cant get deployments due to problems with root folder.";
    throw;
  }
  // The folder name is lower-cased and the typed name is not: the last match in entry order wins.
  platform::FolderItemPtr match;
  const int count = root->Count();
  // Entries are numbered from 1 up to Count().
  for (int i = 1; i <= count; ++i) {
    platform::FolderItemPtr entry = root->Item(i);
    if (entry && entry->Directory() && platform::Lowercase(entry->DisplayName()) == name) match = entry;
  }
  // An entry seen while listing that has since gone is treated the same as no match.
  if (!match || !match->Exists()) {
    throw FolderUtils::FolderNotFoundException("getDeploymentFolderByName(): - target folder not found. " +
                                               std::string(EndOfLine) + "Path:" + root->NativePath() +
                                               std::string(EndOfLine) + "Deployment Name:" + name);
  }
  return match;
}
