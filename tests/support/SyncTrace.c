// A library for LD_PRELOAD that writes down, in order, the file operations that decide what a power cut can
// undo: opens (and whether they made the file), folder creations, writes, fsync/fdatasync, renames, removals
// and closes. One line per call, fields separated by tabs, into the file named by SYNCTRACE_LOG:
//   open <fd> <made 0|1> <path>   mkdir <path>   write <fd>   sync <fd>   syncfail <fd>
//   rename <from> <to>            close <fd>                  kill <op> <path>
//   unlink <path>                 readfail <fd>               statfail <path>
// SYNCTRACE_FAIL_SYNC, when set, makes fsync and fdatasync of a file whose path holds that text fail with
// EIO, after the first SYNCTRACE_FAIL_SKIP of them (default 0) have succeeded. SYNCTRACE_FAIL_SYNC_ERRNO, set
// to an errno name or number, makes them fail with that error instead, as a file system that cannot flush
// files answers (EINVAL, EOPNOTSUPP).
// SYNCTRACE_FAIL_READ, when set, makes every pread and pread64 of a file whose path holds that text fail with
// EIO (noted "readfail <fd>"), as a bad sector or a broken share does on every run.
// SYNCTRACE_FAIL_STAT, when set, makes every stat, stat64, lstat and lstat64 of a path that holds that text
// fail with EIO (noted "statfail <path>"), as an entry on a bad disk or a broken share does on every run.
// With SYNCTRACE_FAIL_STAT_AFTER_READ set, they fail only once a read that SYNCTRACE_FAIL_READ failed has
// been noted: a disk that goes bad under a file whose first looks worked.
// SYNCTRACE_FAIL_OPEN, when set, makes every open of a path that holds that text fail with EIO (noted
// "openfail <path>").
// SYNCTRACE_FAIL_OPENDIR, when set, makes opendir of a folder whose path holds that text fail with EIO
// (noted "opendirfail <path>"), as a stale handle of a share does. SYNCTRACE_FAIL_READDIR, when set, makes
// the reading of such a folder fail with EIO (noted "readdirfail <path>") once SYNCTRACE_FAIL_READDIR_SKIP
// entries of the listing (default 0, "." and ".." counted) have been read, as a bad block of the folder does.
// SYNCTRACE_PLANT, set to a path, makes a file holding "planted" appear there just before the first rename
// or hard link that gives that name (noted "plant <path>"): another program's file, come too late for any
// look before the move. With SYNCTRACE_PLANT_COPY naming a file, it holds that file's bytes instead. With
// SYNCTRACE_PLANT_FROM set, only a rename or link whose source path holds that text counts.
// SYNCTRACE_PLANT_LINK, set to a path, makes the planted entry a symbolic link to that path, not a file.
// SYNCTRACE_NO_NOREPLACE, when set, makes renameat2 refuse the flag RENAME_NOREPLACE (noted "noreplacefail
// <from>"), as a file system that cannot refuse a replacement within the rename answers: with the error it
// names by its errno name ("ENOSYS"), EINVAL for any other value.
// SYNCTRACE_NO_LINK, when set, makes link and linkat fail (noted "linkfail <from>"), as a file system without
// hard links answers: with the error it names by its errno name, EPERM for any other value. A planted file
// appears first.
// SYNCTRACE_FAIL_FOLDER_SYNC, set to an errno name or number, makes fsync of every folder fail with that error
// (noted "foldersyncfail <path>"), as a file system that cannot flush folders answers (EINVAL, EOPNOTSUPP).
// With SYNCTRACE_FAIL_FOLDER_SYNC_AT set, only folders whose path holds that text fail: one file system among
// those a run writes to.
// SYNCTRACE_REWRITE, when set, writes a file whose path holds that text over in place just before its first
// pread (noted "rewrite <path>"): cut to nothing, then given the bytes of the file SYNCTRACE_REWRITE_COPY
// names, as a copier that puts a new download onto the same name while the run reads it.
// SYNCTRACE_PID, set to a number, is what getpid answers, so that a test knows the names a run derives from
// its process id.
// SYNCTRACE_KILL_AT ("write", "rename", "renamed" or "unlinked") with SYNCTRACE_KILL_PATH makes the process
// kill itself with SIGKILL: before a write into a file whose path holds that text, before the rename of such
// a file, just after that rename, or just after its removal; after the first SYNCTRACE_KILL_SKIP such calls
// (default 0) have gone through. A test can so stop a run at one exact step, every time.
// SYNCTRACE_FAIL_FLOCK, set to an errno name ("ENOLCK") or number, makes every flock call fail with that
// error (noted "flockfail <fd> <errno number>"), as a file system without locks or a broken share answers.
// SYNCTRACE_UTF8_NAMES, when set, makes every call that gives a new name (an open that makes a file, mkdir,
// rename, link) refuse a path that is not whole UTF-8 with EILSEQ (noted "namefail <path>"), as exFAT and
// NTFS drives do.
// SYNCTRACE_MEANWHILE, set to a shell command, holds the run once at the first call that matches
// SYNCTRACE_MEANWHILE_AT and a path holding SYNCTRACE_MEANWHILE_PATH, after SYNCTRACE_MEANWHILE_SKIP such
// calls (default 0), runs the command with /bin/sh (without this library or its settings) and waits for it
// before the call goes on (noted "meanwhile <at> <path>"): "open" before any open of the path, "create"
// before an open that makes the file, "sync" before fsync or fdatasync of the file. Another program at work
// while the run stands there: a copier appending to a file, writing it over, renaming a new file onto it.
// SYNCTRACE_FAIL_COPY_READ, when set, makes read (not pread: the records of a raw file are read with pread,
// its copy with read) of a file whose path holds that text fail with EIO once the file's offset has
// reached SYNCTRACE_FAIL_COPY_READ_AT bytes (default 0), noted "copyreadfail <fd>": a disk that fails
// part-way through a copy.
// SYNCTRACE_FULL, when set, makes the file system full for files whose path holds that text at
// SYNCTRACE_FULL_AT bytes (default 0): a write that would cross that offset writes only up to it (noted
// "writeshort <fd>"), and a write at or past it fails with ENOSPC (noted "writefull <fd>"), as a full drive
// answers. With SYNCTRACE_FULL_ONCE set, only that one write is cut short and every later one goes through,
// as a write that a signal interrupts part-way.
// Paths are written as the program gave them; the tests give absolute ones.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int gLog = -2;  // -2: not opened yet; -1: no log asked for

// Writes by the system call itself, so that the trace never traces itself.
static void note(const char* format, ...) {
  if (gLog == -2) {
    const char* path = getenv("SYNCTRACE_LOG");
    gLog =
        path ? (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  }
  if (gLog < 0) return;
  const int saved = errno;
  char line[8192];
  va_list args;
  va_start(args, format);
  int size = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (size > (int)sizeof line - 2) size = (int)sizeof line - 2;
  line[size++] = '\n';
  syscall(SYS_write, gLog, line, (size_t)size);
  errno = saved;
}

// The kill point, read once: the environment of the traced process does not change under it.
static const char* gKillAt = NULL;
static const char* gKillPath = NULL;
static int gKillSkip = 0;

static int killArmed(const char* op) {
  static int looked = 0;
  if (!looked) {
    looked = 1;
    gKillAt = getenv("SYNCTRACE_KILL_AT");
    gKillPath = getenv("SYNCTRACE_KILL_PATH");
    const char* skip = getenv("SYNCTRACE_KILL_SKIP");
    gKillSkip = skip ? atoi(skip) : 0;
  }
  return gKillAt && gKillPath && *gKillPath && strcmp(gKillAt, op) == 0;
}

static void killAt(const char* op, const char* path) {
  if (!killArmed(op) || !strstr(path, gKillPath)) return;
  if (gKillSkip > 0) {
    --gKillSkip;
    return;
  }
  note("kill\t%s\t%s", op, path);
  // By the system call: SYNCTRACE_PID may have given getpid another answer.
  syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

// The path of an open descriptor's file, into path; false when it cannot be told.
static int pathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, size - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  return 1;
}

// A write's file by its descriptor, looked up only when a write is the kill point.
static void killAtWrite(int fd) {
  if (!killArmed("write")) return;
  char path[4096];
  if (pathOf(fd, path, sizeof path)) killAt("write", path);
}

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);

static void* next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) abort();
  return f;
}

// The next definition of name (the C library's, or a sanitizer's that leads there), looked up once.
#define REAL(name)                             \
  static __typeof__(name)* real_##name = NULL; \
  if (!real_##name) real_##name = (__typeof__(name)*)next(#name)

static int exists(int dirfd, const char* path) {
  struct stat info;
  return syscall(SYS_newfstatat, dirfd, path, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

static int needsMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// True when path holds the text of the environment variable named, which is set and not empty: a fault is
// aimed at it.
static int aimedAt(const char* variable, const char* path) {
  const char* pattern = getenv(variable);
  return pattern && *pattern && path && strstr(path, pattern);
}

// The same for an open file, by its path, which path receives; its path is looked up only when the variable
// is set.
static int aimedAtFile(const char* variable, int fd, char* path, size_t size) {
  const char* pattern = getenv(variable);
  return pattern && *pattern && pathOf(fd, path, size) && strstr(path, pattern);
}

// Runs the SYNCTRACE_MEANWHILE command once, at the call at (with the path given, or that of fd), when it
// matches the settings; the call goes on once the command has ended.
static void meanwhile(const char* at, const char* path, int fd) {
  static int done = 0;
  static int skipped = 0;
  const char* command = getenv("SYNCTRACE_MEANWHILE");
  const char* wanted = getenv("SYNCTRACE_MEANWHILE_AT");
  if (done || !command || !*command || !wanted || strcmp(wanted, at) != 0) return;
  char found[4096];
  if (!path) {
    if (!pathOf(fd, found, sizeof found)) return;
    path = found;
  }
  if (!aimedAt("SYNCTRACE_MEANWHILE_PATH", path)) return;
  const char* skip = getenv("SYNCTRACE_MEANWHILE_SKIP");
  if (skipped < (skip ? atoi(skip) : 0)) {
    ++skipped;
    return;
  }
  done = 1;
  const int saved = errno;
  const pid_t child = fork();
  if (child == 0) {
    char* const environment[] = {"PATH=/usr/local/bin:/usr/bin:/bin", NULL};
    execle("/bin/sh", "sh", "-c", command, (char*)NULL, environment);
    syscall(SYS_exit_group, 127);
  }
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) note("meanwhile\t%s\t%s", at, path);
  }
  errno = saved;
}

// The file offset of fd, as read and write use it; -1 when it has none.
static long long offsetOf(int fd) {
  return (long long)syscall(SYS_lseek, fd, 0, SEEK_CUR);
}

// The number that the environment variable gives; 0 when it is unset.
static long long numberIn(const char* variable) {
  const char* text = getenv(variable);
  return text ? atoll(text) : 0;
}

// The error that the environment variable asks for: 0 when it is unset or empty. Without a fallback it must
// name an error, by its errno name ("ENOLCK") or number, or the process aborts, so that a test cannot pass
// with no failure made. With one, it is an errno name or any other value ("1") for the fallback.
static int errorNamed(const char* variable, int fallback) {
  const char* wanted = getenv(variable);
  if (!wanted || !*wanted) return 0;
  char* end;
  const long number = strtol(wanted, &end, 10);
  if (*end == '\0' && number > 0 && fallback == 0) return (int)number;
  for (int e = 1; e < 4096; ++e) {
    const char* name = strerrorname_np(e);
    if (name && strcmp(name, wanted) == 0) return e;
  }
  if (fallback == 0) abort();
  return fallback;
}

// True when opens of this path are to fail: it holds SYNCTRACE_FAIL_OPEN.
static int failOpen(const char* path) {
  if (!aimedAt("SYNCTRACE_FAIL_OPEN", path)) return 0;
  note("openfail\t%s", path);
  errno = EIO;
  return 1;
}

// True when path is whole UTF-8: no stray or cut sequence, no overlong form, surrogate or value past
// U+10FFFF.
static int wholeUtf8(const unsigned char* p) {
  while (*p) {
    const unsigned char lead = *p;
    int length = lead < 0x80                    ? 1
                 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0) return 0;
    for (int i = 1; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0) || (lead == 0xF0 && p[1] < 0x90) ||
        (lead == 0xF4 && p[1] >= 0x90))
      return 0;
    p += length;
  }
  return 1;
}

// True when a new name at path is to be refused: SYNCTRACE_UTF8_NAMES is set and path is not whole UTF-8.
static int refuseName(const char* path) {
  const char* wanted = getenv("SYNCTRACE_UTF8_NAMES");
  if (!wanted || !*wanted || !path || wholeUtf8((const unsigned char*)path)) return 0;
  note("namefail\t%s", path);
  errno = EILSEQ;
  return 1;
}

static int opened(int fd, const char* path, int flags, int existed) {
  if (fd >= 0) note("open\t%d\t%d\t%s", fd, (flags & O_CREAT) && !existed ? 1 : 0, path);
  return fd;
}

#define OPEN_AT(name)                                                           \
  int name(int dirfd, const char* path, int flags, ...) {                       \
    REAL(name);                                                                 \
    mode_t mode = 0;                                                            \
    if (needsMode(flags)) {                                                     \
      va_list args;                                                             \
      va_start(args, flags);                                                    \
      mode = (mode_t)va_arg(args, int);                                         \
      va_end(args);                                                             \
    }                                                                           \
    if (failOpen(path)) return -1;                                              \
    const int existed = (flags & O_CREAT) ? exists(dirfd, path) : 1;            \
    if (!existed && refuseName(path)) return -1;                                \
    meanwhile(existed ? "open" : "create", path, -1);                           \
    return opened(real_##name(dirfd, path, flags, mode), path, flags, existed); \
  }

#define OPEN(name)                                                       \
  int name(const char* path, int flags, ...) {                           \
    REAL(name);                                                          \
    mode_t mode = 0;                                                     \
    if (needsMode(flags)) {                                              \
      va_list args;                                                      \
      va_start(args, flags);                                             \
      mode = (mode_t)va_arg(args, int);                                  \
      va_end(args);                                                      \
    }                                                                    \
    if (failOpen(path)) return -1;                                       \
    const int existed = (flags & O_CREAT) ? exists(AT_FDCWD, path) : 1;  \
    if (!existed && refuseName(path)) return -1;                         \
    meanwhile(existed ? "open" : "create", path, -1);                    \
    return opened(real_##name(path, flags, mode), path, flags, existed); \
  }

OPEN(open)
OPEN(open64)
OPEN_AT(openat)
OPEN_AT(openat64)

int __open_2(const char* path, int flags) {
  REAL(__open_2);
  if (failOpen(path)) return -1;
  meanwhile("open", path, -1);
  return opened(real___open_2(path, flags), path, flags, 1);
}

int __open64_2(const char* path, int flags) {
  REAL(__open64_2);
  if (failOpen(path)) return -1;
  meanwhile("open", path, -1);
  return opened(real___open64_2(path, flags), path, flags, 1);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  if (refuseName(path)) return -1;
  const int result = real_mkdir(path, mode);
  if (result == 0) note("mkdir\t%s", path);
  return result;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  if (refuseName(path)) return -1;
  const int result = real_mkdirat(dirfd, path, mode);
  if (result == 0) note("mkdir\t%s", path);
  return result;
}

static ssize_t written(int fd, ssize_t result) {
  if (result > 0) note("write\t%d", fd);
  return result;
}

// What a full drive lets a write of size bytes at offset put into fd's file: size, fewer (noted), or -1 with
// ENOSPC (noted) when the file's path holds SYNCTRACE_FULL and the write reaches SYNCTRACE_FULL_AT.
static ssize_t roomFor(int fd, size_t size, long long offset) {
  static int cut = 0;
  char path[4096];
  if (size == 0 || !aimedAtFile("SYNCTRACE_FULL", fd, path, sizeof path)) return (ssize_t)size;
  const long long full = numberIn("SYNCTRACE_FULL_AT");
  const char* once = getenv("SYNCTRACE_FULL_ONCE");
  if (offset < 0 || offset + (long long)size <= full || (once && *once && cut)) return (ssize_t)size;
  if (offset < full) {
    cut = 1;
    note("writeshort\t%d", fd);
    return (ssize_t)(full - offset);
  }
  note("writefull\t%d", fd);
  errno = ENOSPC;
  return -1;
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  killAtWrite(fd);
  const ssize_t room = roomFor(fd, size, offsetOf(fd));
  if (room < 0) return -1;
  return written(fd, real_write(fd, data, (size_t)room));
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  REAL(pwrite);
  killAtWrite(fd);
  const ssize_t room = roomFor(fd, size, offset);
  if (room < 0) return -1;
  return written(fd, real_pwrite(fd, data, (size_t)room, offset));
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  REAL(pwrite64);
  killAtWrite(fd);
  const ssize_t room = roomFor(fd, size, offset);
  if (room < 0) return -1;
  return written(fd, real_pwrite64(fd, data, (size_t)room, offset));
}

// True when this sync is to fail: the file's path holds SYNCTRACE_FAIL_SYNC and the skips are used up.
static int failSync(int fd) {
  static int skipped = 0;
  char path[4096];
  if (!aimedAtFile("SYNCTRACE_FAIL_SYNC", fd, path, sizeof path)) return 0;
  const char* skip = getenv("SYNCTRACE_FAIL_SKIP");
  if (skip && skipped < atoi(skip)) {
    ++skipped;
    return 0;
  }
  return 1;
}

// The error for an fsync of this descriptor when it is a folder and SYNCTRACE_FAIL_FOLDER_SYNC asks for one.
static int folderSyncError(int fd) {
  const int error = errorNamed("SYNCTRACE_FAIL_FOLDER_SYNC", 0);
  struct stat info;
  if (error == 0 || syscall(SYS_fstat, fd, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  char path[4096];
  if (!pathOf(fd, path, sizeof path)) strcpy(path, "?");
  const char* only = getenv("SYNCTRACE_FAIL_FOLDER_SYNC_AT");
  if (only && *only && !strstr(path, only)) return 0;
  note("foldersyncfail\t%s", path);
  return error;
}

static int synced(int fd, int (*real)(int)) {
  meanwhile("sync", NULL, fd);
  const int error = folderSyncError(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  if (failSync(fd)) {
    const int wanted = errorNamed("SYNCTRACE_FAIL_SYNC_ERRNO", 0);
    note("syncfail\t%d", fd);
    errno = wanted != 0 ? wanted : EIO;
    return -1;
  }
  const int result = real(fd);
  if (result == 0) note("sync\t%d", fd);
  return result;
}

int fsync(int fd) {
  REAL(fsync);
  return synced(fd, real_fsync);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  return synced(fd, real_fdatasync);
}

// Whether a read has failed: SYNCTRACE_FAIL_STAT_AFTER_READ holds the stat fault back until then.
static int gReadFailed = 0;

// True when reads of this file are to fail: its path holds SYNCTRACE_FAIL_READ.
static int failRead(int fd) {
  char path[4096];
  if (!aimedAtFile("SYNCTRACE_FAIL_READ", fd, path, sizeof path)) return 0;
  gReadFailed = 1;
  note("readfail\t%d", fd);
  errno = EIO;
  return 1;
}

// Writes the file under fd over in place before its first read, when its path holds SYNCTRACE_REWRITE.
static void rewriteBeforeRead(int fd) {
  static int done = 0;
  char path[4096];
  if (done || !aimedAtFile("SYNCTRACE_REWRITE", fd, path, sizeof path)) return;
  done = 1;
  const int saved = errno;
  const char* copy = getenv("SYNCTRACE_REWRITE_COPY");
  const int from = copy ? (int)syscall(SYS_openat, AT_FDCWD, copy, O_RDONLY | O_CLOEXEC) : -1;
  const int to = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (from >= 0 && to >= 0) {
    char bytes[65536];
    for (long got; (got = syscall(SYS_read, from, bytes, sizeof bytes)) > 0;)
      syscall(SYS_write, to, bytes, (size_t)got);
    note("rewrite\t%s", path);
  }
  if (from >= 0) syscall(SYS_close, from);
  if (to >= 0) syscall(SYS_close, to);
  errno = saved;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  REAL(pread);
  rewriteBeforeRead(fd);
  return failRead(fd) ? -1 : real_pread(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  REAL(pread64);
  rewriteBeforeRead(fd);
  return failRead(fd) ? -1 : real_pread64(fd, data, size, offset);
}

// True when this read of fd is to fail: its path holds SYNCTRACE_FAIL_COPY_READ and its offset has reached
// SYNCTRACE_FAIL_COPY_READ_AT.
static int failCopyRead(int fd) {
  char path[4096];
  if (!aimedAtFile("SYNCTRACE_FAIL_COPY_READ", fd, path, sizeof path)) return 0;
  if (offsetOf(fd) < numberIn("SYNCTRACE_FAIL_COPY_READ_AT")) return 0;
  note("copyreadfail\t%d", fd);
  errno = EIO;
  return 1;
}

ssize_t read(int fd, void* data, size_t size) {
  REAL(read);
  return failCopyRead(fd) ? -1 : real_read(fd, data, size);
}

// True when a stat of this path is to fail: it holds SYNCTRACE_FAIL_STAT.
static int failStat(const char* path) {
  if (!aimedAt("SYNCTRACE_FAIL_STAT", path)) return 0;
  const char* afterRead = getenv("SYNCTRACE_FAIL_STAT_AFTER_READ");
  if (afterRead && *afterRead && !gReadFailed) return 0;
  note("statfail\t%s", path);
  errno = EIO;
  return 1;
}

// stat, stat64, lstat and lstat64 alike: the fault, or the call itself.
#define STAT(name, type)                                  \
  int name(const char* path, type* info) {                \
    REAL(name);                                           \
    return failStat(path) ? -1 : real_##name(path, info); \
  }

STAT(stat, struct stat)
STAT(stat64, struct stat64)
STAT(lstat, struct stat)
STAT(lstat64, struct stat64)

// ---- Folders that cannot be listed, at once or part-way.

DIR* opendir(const char* path) {
  REAL(opendir);
  if (aimedAt("SYNCTRACE_FAIL_OPENDIR", path)) {
    note("opendirfail\t%s", path);
    errno = EIO;
    return NULL;
  }
  return real_opendir(path);
}

// True when this read of the folder is to fail: its path holds SYNCTRACE_FAIL_READDIR and the entries to
// let through are used up. Counted afresh for each listing.
static int failReaddir(DIR* dir) {
  static DIR* listing = NULL;
  static int read = 0;
  char path[4096];
  if (!aimedAtFile("SYNCTRACE_FAIL_READDIR", dirfd(dir), path, sizeof path)) return 0;
  if (dir != listing) {
    listing = dir;
    read = 0;
  }
  const char* skip = getenv("SYNCTRACE_FAIL_READDIR_SKIP");
  if (read++ < (skip ? atoi(skip) : 0)) return 0;
  note("readdirfail\t%s", path);
  errno = EIO;
  return 1;
}

struct dirent* readdir(DIR* dir) {
  REAL(readdir);
  return failReaddir(dir) ? NULL : real_readdir(dir);
}

struct dirent64* readdir64(DIR* dir) {
  REAL(readdir64);
  return failReaddir(dir) ? NULL : real_readdir64(dir);
}

// ---- Another program's file or link, appearing at a name just before the run gives a file that name.
static void plantAt(const char* from, const char* to) {
  static int planted = 0;
  const char* path = getenv("SYNCTRACE_PLANT");
  if (planted || !path || !*path || !to || strcmp(path, to) != 0) return;
  const char* source = getenv("SYNCTRACE_PLANT_FROM");
  if (source && *source && !(from && strstr(from, source))) return;
  planted = 1;
  const int saved = errno;
  const char* link = getenv("SYNCTRACE_PLANT_LINK");
  if (link && *link) {
    if (syscall(SYS_symlinkat, link, AT_FDCWD, path) == 0) note("plant\t%s", path);
    errno = saved;
    return;
  }
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const char* copy = getenv("SYNCTRACE_PLANT_COPY");
    const int from = copy ? (int)syscall(SYS_openat, AT_FDCWD, copy, O_RDONLY | O_CLOEXEC) : -1;
    if (from >= 0) {
      char bytes[65536];
      for (long got; (got = syscall(SYS_read, from, bytes, sizeof bytes)) > 0;)
        syscall(SYS_write, fd, bytes, (size_t)got);
      syscall(SYS_close, from);
    } else {
      syscall(SYS_write, fd, "planted\n", (size_t)8);
    }
    syscall(SYS_close, fd);
    note("plant\t%s", path);
  }
  errno = saved;
}

// What comes before a link gives the name to: a planted file, then the refusal SYNCTRACE_NO_LINK asks for
// (noted), which makes the call fail: -1 with errno set. 0 when the link is to be made.
static int beforeLink(const char* from, const char* to) {
  if (refuseName(to)) return -1;
  plantAt(from, to);
  const int error = errorNamed("SYNCTRACE_NO_LINK", EPERM);
  if (error == 0) return 0;
  note("linkfail\t%s", from);
  errno = error;
  return -1;
}

int link(const char* from, const char* to) {
  REAL(link);
  return beforeLink(from, to) != 0 ? -1 : real_link(from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  REAL(linkat);
  return beforeLink(from, to) != 0 ? -1 : real_linkat(fromdir, from, todir, to, flags);
}

pid_t getpid(void) {
  REAL(getpid);
  const char* pid = getenv("SYNCTRACE_PID");
  return pid && *pid ? (pid_t)atoi(pid) : real_getpid();
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (refuseName(to)) return -1;
  plantAt(from, to);
  killAt("rename", from);
  const int result = real_rename(from, to);
  if (result == 0) {
    note("rename\t%s\t%s", from, to);
    killAt("renamed", from);
  }
  return result;
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
  REAL(renameat);
  if (refuseName(to)) return -1;
  plantAt(from, to);
  killAt("rename", from);
  const int result = real_renameat(fromdir, from, todir, to);
  if (result == 0) {
    note("rename\t%s\t%s", from, to);
    killAt("renamed", from);
  }
  return result;
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  REAL(renameat2);
  if (refuseName(to)) return -1;
  const int refused = (flags & RENAME_NOREPLACE) ? errorNamed("SYNCTRACE_NO_NOREPLACE", EINVAL) : 0;
  if (refused != 0) {
    note("noreplacefail\t%s", from);
    errno = refused;
    return -1;
  }
  plantAt(from, to);
  killAt("rename", from);
  const int result = real_renameat2(fromdir, from, todir, to, flags);
  if (result == 0) {
    note("rename\t%s\t%s", from, to);
    killAt("renamed", from);
  }
  return result;
}

int close(int fd) {
  REAL(close);
  note("close\t%d", fd);
  return real_close(fd);
}

// ---- Removals. A file's removal may rely on another file's new name being on disk (a move across file
// systems removes its source only then), so removals are written down too:
//   unlink <path>
// They are a kill point as well: SYNCTRACE_KILL_AT "unlinked" kills just after a file whose path holds
// SYNCTRACE_KILL_PATH is removed. The database's rollback journal is removed as each write transaction
// commits, so the kill after the Nth removal of it stops a run just after its Nth commit.
int unlink(const char* path) {
  REAL(unlink);
  const int result = real_unlink(path);
  if (result == 0) {
    note("unlink\t%s", path);
    killAt("unlinked", path);
  }
  return result;
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  const int result = real_unlinkat(dirfd, path, flags);
  if (result == 0 && !(flags & AT_REMOVEDIR)) {
    note("unlink\t%s", path);
    killAt("unlinked", path);
  }
  return result;
}

// ---- A writer that opens a file while the program holds a read lease on it.
// SYNCTRACE_LEASE_WRITER, when set, holds the first read lease that the program takes on a file whose path
// holds that text until a child process has opened the file for writing: the kernel then begins to break the
// lease and signals the holder. The program gets its lease back with the break under way; when it gives the
// lease up, the writer's open returns, and the child closes the file and ends before the program goes on.
//   leasebroken <path>   the writer's open waits on the lease, whose holder was signalled
//   leasewriter <path>   the writer's open returned
static pid_t gLeaseWriter = 0;

// True, with the file's path, for the first lease on a file whose path holds SYNCTRACE_LEASE_WRITER.
static int leaseWriterWanted(int fd, char* path, size_t size) {
  static int done = 0;
  if (done || !aimedAtFile("SYNCTRACE_LEASE_WRITER", fd, path, size)) return 0;
  done = 1;
  return 1;
}

static void startLeaseWriter(int fd, int (*real)(int, int, ...)) {
  char path[4096];
  if (!leaseWriterWanted(fd, path, sizeof path)) return;
  const pid_t child = fork();
  if (child == 0) {
    // The lease lives with the program's open file, which the child must not keep alive.
    syscall(SYS_close, fd);
    const int writer = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (writer >= 0) note("leasewriter\t%s", path);
    syscall(SYS_exit_group, writer >= 0 ? 0 : 1);
  }
  if (child < 0) return;
  gLeaseWriter = child;
  // A lease whose break has begun reads as the type it is to become; wait for that, unless the writer ended
  // without opening the file.
  const struct timespec pause = {0, 1000000};
  int lease;
  while ((lease = real(fd, F_GETLEASE)) == F_RDLCK) {
    if (waitpid(child, NULL, WNOHANG) != 0) {
      gLeaseWriter = 0;
      return;
    }
    nanosleep(&pause, NULL);
  }
  if (lease == F_UNLCK) note("leasebroken\t%s", path);
}

static void endLeaseWriter(void) {
  if (gLeaseWriter <= 0) return;
  waitpid(gLeaseWriter, NULL, 0);
  gLeaseWriter = 0;
}

static int leased(int fd, int cmd, void* arg, int result, int (*real)(int, int, ...)) {
  if (cmd != F_SETLEASE || result != 0) return result;
  const int saved = errno;
  if ((int)(long)arg == F_RDLCK) startLeaseWriter(fd, real);
  if ((int)(long)arg == F_UNLCK) endLeaseWriter();
  errno = saved;
  return result;
}

// The third argument, when there is one, is passed on as the C library takes it: one machine word.
int fcntl(int fd, int cmd, ...) {
  REAL(fcntl);
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return leased(fd, cmd, arg, real_fcntl(fd, cmd, arg), real_fcntl);
}

int fcntl64(int fd, int cmd, ...) {
  REAL(fcntl64);
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return leased(fd, cmd, arg, real_fcntl64(fd, cmd, arg), real_fcntl64);
}

// ---- A lock the file system refuses. SYNCTRACE_FAIL_FLOCK names the error, by its errno name or number;
// a name that is no error's aborts the process, so that a test cannot pass with no failure made.
//   flockfail <fd> <errno number>
static int flockError(void) {
  static int error = -1;  // -1: not looked up yet; 0: no failure asked for
  if (error < 0) error = errorNamed("SYNCTRACE_FAIL_FLOCK", 0);
  return error;
}

int flock(int fd, int operation) {
  REAL(flock);
  const int error = flockError();
  if (error == 0) return real_flock(fd, operation);
  note("flockfail\t%d\t%d", fd, error);
  errno = error;
  return -1;
}
