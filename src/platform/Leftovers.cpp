#include "platform/Leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Utf8Text.h"

namespace platform {

namespace {

std::string withSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool processGone(long pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string LeftoverPrefix(std::string_view name, std::string_view ending) {
  constexpr std::size_t kMostBytes = 200;
  std::size_t kept = 0;
  while (kept < name.size()) {
    const std::size_t next = utf8::NextCharacter(name, kept);
    if (next > kMostBytes) break;
    kept = next;
  }
  std::string prefix = ".";
  prefix.append(name.substr(0, kept)).append(ending);
  return prefix;
}

std::string LeftoverName(const std::string& folder, const std::string& prefix) {
  return withSlash(folder) + prefix + std::to_string(::getpid());
}

void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* digits = name + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || (*end != '\0' && *end != '.')) continue;
    // Our own id too: in a process namespace of its own every run gets the same id, and the sweep comes
    // before we make a file of our own under this prefix.
    if (pid == ::getpid() || processGone(pid)) ::unlink((withSlash(folder) + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace platform
