#pragma once

#include <string>
#include <string_view>

namespace platform {

// The prefix of the files that stand in for the file named name: "." + name + ending, with name cut to its
// first 200 bytes to stay within any file system's name limit. The cut keeps whole UTF-8 characters: exFAT
// and NTFS drives refuse a name that is not whole UTF-8.
std::string LeftoverPrefix(std::string_view name, std::string_view ending);

// Files that stand in for a file being replaced or moved carry the writing process's id: the copy into the
// archive is "<prefix><pid>", the new file that replaces another "<prefix><pid>.<six letters or digits>". A
// process killed half-way leaves such a file behind. Only names of exactly those forms are ever removed:
// anything else under the prefix is a raw file or a person's own file.
std::string LeftoverName(const std::string& folder, const std::string& prefix);  // folder + prefix + our pid

enum class LeftoverForm { Copy, NewFile };

// The process id that name carries when it has exactly the form under prefix, else -1.
long long LeftoverProcessId(std::string_view name, std::string_view prefix, LeftoverForm form);

// Removes the files of the form under prefix whose process no longer exists, and those of our own id, before
// a process makes its own file there.
void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix, LeftoverForm form);

}  // namespace platform
