#pragma once

#include <string>

namespace platform {

// Files that stand in for a file being replaced or moved carry the writing process's id: "<prefix><pid>",
// optionally followed by "." and more. A process killed half-way leaves such a file behind; the next one
// removes those whose process no longer exists before it makes its own.
std::string LeftoverName(const std::string& folder, const std::string& prefix);  // folder + prefix + our pid
void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix);

}  // namespace platform
