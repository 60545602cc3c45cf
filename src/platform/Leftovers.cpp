#include "platform/Leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/Utf8Text.h"

namespace platform {

namespace {

std::string withSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// A process id no process can have (beyond pid_t) counts as gone.
bool processGone(long long pid) {
  if (pid > std::numeric_limits<pid_t>::max()) return true;
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The decimal number that text is, or -1: one or more ASCII digits and nothing else (no sign, no blank).
// Numbers too large for any process id are held at a bound beyond every one.
long long plainNumber(std::string_view text) {
  constexpr long long kBound = 1LL << 40;
  if (text.empty()) return -1;
  long long value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return -1;
    value = std::min(kBound, value * 10 + (c - '0'));
  }
  return value;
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

long long LeftoverProcessId(std::string_view name, std::string_view prefix, LeftoverForm form) {
  if (name.substr(0, prefix.size()) != prefix) return -1;
  std::string_view rest = name.substr(prefix.size());
  if (form == LeftoverForm::NewFile) {
    constexpr std::size_t kLetters = 6;
    if (rest.size() < kLetters + 1) return -1;
    const std::size_t dot = rest.size() - kLetters - 1;
    if (rest[dot] != '.' || !std::all_of(rest.begin() + dot + 1, rest.end(), isLetterOrDigit)) return -1;
    rest = rest.substr(0, dot);
  }
  return plainNumber(rest);
}

long long AnyCopyProcessId(std::string_view name) {
  constexpr std::string_view kEnding = ".part";
  const std::size_t ending = name.rfind(kEnding);
  if (name.empty() || name[0] != '.' || ending == std::string_view::npos || ending < 2) return -1;
  return plainNumber(name.substr(ending + kEnding.size()));
}

void RemoveLeftovers(const std::string& folder, const std::function<long long(std::string_view)>& processIdOf,
                     LeftoverOwners owners) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const long long pid = processIdOf(entry->d_name);
    if (pid < 0) continue;
    // Our own id too: in a process namespace of its own every run gets the same id, and the sweep comes
    // before we make a file of our own.
    if (owners == LeftoverOwners::Any || pid == ::getpid() || processGone(pid))
      ::unlink((withSlash(folder) + entry->d_name).c_str());
  }
  ::closedir(dir);
}

void RemoveDeadLeftovers(const std::string& folder, const std::string& prefix, LeftoverForm form) {
  RemoveLeftovers(
      folder, [&](std::string_view name) { return LeftoverProcessId(name, prefix, form); },
      LeftoverOwners::GoneOrOurs);
}

}  // namespace platform
