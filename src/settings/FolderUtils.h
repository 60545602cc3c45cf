#pragma once

#include <string>
#include <string_view>

#include "platform/FolderItem.h"
#include "platform/RuntimeException.h"

namespace FolderUtils {

TESVU_DECLARE_EXCEPTION(FolderUtilsException, platform::RuntimeException, "FolderUtils.FolderUtilsException");
TESVU_DECLARE_EXCEPTION(FolderNotFoundException, FolderUtilsException, "FolderUtils.FolderNotFoundException");
TESVU_DECLARE_EXCEPTION(CreateFolderException, FolderUtilsException, "FolderUtils.CreateFolderException");
TESVU_DECLARE_EXCEPTION(RootPathException, FolderUtilsException, "FolderUtils.RootPathException");

// True when every test passes; raises FolderUtilsException at the first failing one.
bool checkfolder(const platform::FolderItemPtr& folder, bool writeAccess);
// Creates every missing folder of an absolute "/"-separated path, walked from the file-system root.
void makedirs(const std::string& path);
bool startsWith(std::string_view text, std::string_view prefix);  // ignores case
bool endsWith(std::string_view text, std::string_view suffix);    // ignores case
int askme(std::string_view prompt);                               // always 0

}  // namespace FolderUtils
