/*
 * Checks a folder's state and creates a path's folders one level at a time from the file-system
 * root, raising FolderUtils exceptions at the first failure. Also holds prefix and suffix tests
 * that ignore case and count UTF-8 characters, and a prompt that answers 0.
 */
#include "settings/FolderUtils.h"

#include <vector>

#include "platform/Text.h"
#include "platform/Utf8Text.h"

namespace FolderUtils {

namespace {

// Every failure of checkfolder leaves through here as a FolderUtilsException.
[[noreturn]] void Fail(const char* message) {
  throw FolderUtilsException(message);
}

// The platform's code for a creation refused for want of permission.
constexpr int kAccessDenied = -5000;

}  // namespace

// The tests run in order and stop at the first failure, so a nil folder is never asked whether it
// exists.
bool checkfolder(const platform::FolderItemPtr& folder, bool writeAccess) {
  if (!folder) Fail("chkfolder(): - target folder object is nil.");
  if (!folder->Exists()) Fail("chkfolder(): - target folder does not exist.");
  if (!folder->Directory()) Fail("chkfolder(): - target folder is not a directory.");
  if (!folder->IsReadable()) Fail("chkfolder(): - target folder is not readable (permissions?)");
  if (writeAccess && !folder->IsWriteable())
    Fail("chkfolder(): - target folder is not writeable (permissions?).");
  return true;
}

void makedirs(const std::string& path) {
  const std::vector<std::string> elements = platform::Split(path, "/");

  platform::FolderItemPtr current = platform::SpecialFolder::Root();
  if (!current || !current->Exists()) {
    RootPathException e("Root folder does not exist.");
    // The error number is 0 when there is no root item to ask.
    e.ErrorNumber = current ? current->LastErrorCode() : 0;
    throw e;
  }

  // Element 0 is whatever precedes the first "/": the path is always walked from the root.
  for (std::size_t i = 1; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    // Empty elements, as from doubled or trailing slashes, are skipped.
    if (element.empty()) continue;
    platform::FolderItemPtr child = current->Child(element);
    if (!child) throw CreateFolderException("Child subfolder: " + element + " cant be created on path.");
    if (!child->Exists()) {
      child->CreateAsFolder();
      // The outcome is read from LastErrorCode right after the creation. A non-zero code is raised
      // as ErrorNumber, and kAccessDenied adds a permissions hint.
      const int code = child->LastErrorCode();
      if (code != 0) {
        CreateFolderException e("Failed to create subdir: " + element +
                                (code == kAccessDenied ? " (Possible File permissions error)" : " "));
        e.ErrorNumber = code;
        throw e;
      }
    }
    // The walk goes down into the child whether it was just created or already there.
    current = std::move(child);
  }
}

// Both count characters, not bytes: a folded character may differ in length from its other case.
bool startsWith(std::string_view text, std::string_view prefix) {
  // Example: "/Volumes/x" with prefix "/volumes" compares "/Volumes" and matches.
  return platform::EqualsNoCase(utf8::Mid(text, 0, utf8::Length(prefix)), prefix);
}

bool endsWith(std::string_view text, std::string_view suffix) {
  const std::size_t characters = utf8::Length(text);
  const std::size_t wanted = utf8::Length(suffix);
  // Example: "Data.CSV" (8 characters) with ".csv" (4) compares from character 4, ".CSV", and
  // matches.
  return platform::EqualsNoCase(utf8::Mid(text, characters > wanted ? characters - wanted : 0), suffix);
}

// The prompt is ignored.
int askme(std::string_view /*prompt*/) {
  return 0;
}

}  // namespace FolderUtils
