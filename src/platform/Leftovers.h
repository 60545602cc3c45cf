#pragma once

#include <functional>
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
// The same for the copy of any file: "." + a name of at least one byte + ".part" + the id.
long long AnyCopyProcessId(std::string_view name);

// Which leftovers a sweep removes: those whose process no longer exists or has our own id, or, where no
// other process can be writing them, all of them.
enum class LeftoverOwners { GoneOrOurs, Any };

// Removes from folder the files for which processIdOf gives an id, of the owners asked for.
void RemoveLeftovers(const std::string& folder, const std::function<long long(std::string_view)>& processIdOf,
                     LeftoverOwners owners);
// Removes the files of the form under prefix whose process no longer exists, and those of our own id, before
// a process makes its own file there.
void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix, LeftoverForm form);

}  // namespace platform
