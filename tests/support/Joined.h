#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A list of texts shown so that empty items and blanks stay visible in a failure message: "[a][][b c]".
inline std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& item : list) text += "[" + item + "]";
  return text;
}

}  // namespace testsupport
