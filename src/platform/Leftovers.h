#pragma once

#include <string>
#include <string_view>

namespace platform {

// The prefix of the files that stand in for the file named name: "." + name + ending, with name cut to its
// first 200 bytes to stay within any file system's name limit. The cut keeps whole UTF-8 characters: exFAT
// and NTFS drives refuse a name that is not whole UTF-8.
std::string LeftoverPrefix(std::string_view name, std::string_view ending);

// Files that stand in for a file being replaced or moved carry the writing process's id: "<prefix><pid>",
// optionally followed by "." and more. A process killed half-way leaves such a file behind; the next one
// removes those whose process no longer exists, and those of its own id, before it makes its own.
std::string LeftoverName(const std::string& folder, const std::string& prefix);  // folder + prefix + our pid
void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix);

}  // namespace platform
