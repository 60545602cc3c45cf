/*
 * Runs the built program in a forked child and gathers what it did. The child redirects its
 * standard streams to files in scratch. It may break or close them, drop to uid/gid 65534, and set
 * HOME, XDG_CONFIG_HOME, TZ and any extra settings before execv. The parent may SIGKILL the child
 * after a delay or once a condition holds. It then reaps the child, fails the test if /Tesvu5
 * appeared, decodes the exit status, and turns standard error into log lines without the banner or
 * time stamps.
 */
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// Where a run puts the project root when it loads no preferences and its home has no Documents folder.
constexpr const char* kFallbackRoot = "/Tesvu5";

// symlink_status counts any entry, even a dangling link. With the error code, a failed look
// answers false instead of throwing.
bool standsAt(const char* path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The parent folders are made first so the write cannot fail for want of them; trunc replaces
  // any earlier content.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

RunResult runProgram(const std::vector<std::string>& args, const std::string& home,
                     const std::string& configHome, const std::string& scratch, const RunOptions& options) {
  // The exit code the child uses when it cannot drop privileges, read back as cannotDrop.
  constexpr int kCannotDrop = 126;
  RunResult r;
  // Taken before the run, so that a /Tesvu5 that was already there does not fail every test.
  const bool fallbackRootBefore = standsAt(kFallbackRoot);
  const std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened in the child, after fork, so the parent's descriptors stay as they were. O_TRUNC
    // drops output left by an earlier run in the same scratch.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.closedStandardError) {
      int pipeEnds[2];
      if (pipe(pipeEnds) != 0) _exit(127);
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 2);
      // An ignored SIGPIPE survives execv, so the default is restored; writes to the broken pipe
      // then end the program by that signal.
      signal(SIGPIPE, SIG_DFL);
    }
    if (options.closedStandardDescriptors) {
      for (int fd = 0; fd <= 2; ++fd) close(fd);
    }
    if (options.unprivileged && geteuid() == 0) {
      (void)setgroups(0, nullptr);
      // setgroups and setgid must come while still root, before setuid gives up the right to
      // change them; the final geteuid confirms the drop.
      if (setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0) _exit(kCannotDrop);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("TZ", "UTC", 1);
    for (const std::string& setting : options.environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    // execv takes non-const char pointers, so args are copied into writable strings, with the
    // program path as argv[0].
    std::vector<std::string> copy = args;
    std::string program = TESVU5EXTRACT_PATH;
    std::vector<char*> argv{program.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  if (options.started) options.started(pid);
  if (options.killAfterSeconds >= 0) {
    // A child that has already exited stays a zombie until waited for, so its pid cannot be reused here.
    std::this_thread::sleep_until(start + std::chrono::duration<double>(options.killAfterSeconds));
    kill(pid, SIGKILL);
  }
  int status = 0;
  bool waited = false;
  // Polls the condition and, with WNOHANG, whether the child ended. After a kill, waited stays
  // false, so the blocking wait below reaps the child.
  if (options.killWhen) {
    while (!waited) {
      if (options.killWhen()) {
        kill(pid, SIGKILL);
        break;
      }
      waited = waitpid(pid, &status, WNOHANG) == pid;
      if (!waited) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  if (!waited) waitpid(pid, &status, 0);
  // A broken run must fail its test, not leave folders on the machine that runs the tests.
  if (!fallbackRootBefore && standsAt(kFallbackRoot))
    ADD_FAILURE() << kFallbackRoot << " appeared at the file-system root during a run in " << home
                  << ": the run fell back to the default root outside its home (remove " << kFallbackRoot
                  << ")";
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // As in shells: a signal gives 128 plus its number. killed is set only for SIGKILL.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  r.cannotDrop = WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::istringstream lines(r.err);
  std::string line;
  int n = 0;
  // Strips a leading "YYYY-MM-DD HH:MM:SS: " from each log line.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )");
  while (std::getline(lines, line)) {
    if (++n <= 2) continue;
    r.log.push_back(std::regex_replace(line, stamp, ""));
  }
  // Removed so that the next run in the same scratch starts with no leftover output.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

}  // namespace testsupport
