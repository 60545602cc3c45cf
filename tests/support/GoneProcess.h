#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The id of a process that has ended, other than except (the id a run may be told it has): the owner of a
// hidden file that a killed run left behind.
inline pid_t goneProcessId(pid_t except = 0) {
  for (;;) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (pid != except) return pid;
  }
}

}  // namespace testsupport
