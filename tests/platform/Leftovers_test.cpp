/*
 * Tests the sweep of leftover files from earlier runs, and how an archive copy's name is
 * recognised. The first test makes a fresh folder for each table row, writes that row's file, runs
 * RemoveDeadLeftovers with the row's prefix and form, and checks whether the file still exists.
 * The second test passes names straight to AnyCopyProcessId and compares the process id it
 * returns, where -1 means the name is not a copy. Both tests depend on process 1 being alive and
 * on testsupport::goneProcessId giving the id of a process that has ended.
 */
#include "platform/Leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/TempFolder.h"
#include "support/GoneProcess.h"

namespace platform {
namespace {

using platform_test::TempFolder;
using platform_test::WriteFile;

// F_OK asks only whether the name resolves. access follows links, so a dangling link counts as
// absent.
bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// A sweep under one prefix removes names of exactly the forms a run makes, of a process that is gone or is
// our own; everything else under the prefix is a raw file or a person's file, and stays.
TEST(LeftoversTest, ASweepRemovesOnlyTheExactFormsOfGoneProcessesAndOurOwn) {
  // Signal 0 sends nothing and only checks for the process. EPERM still proves the process exists,
  // so the rows that use id 1 stand for a live process.
  ASSERT_TRUE(::kill(1, 0) == 0 || errno == EPERM) << "process 1 must be alive";
  const std::string gone = std::to_string(testsupport::goneProcessId());
  const std::string own = std::to_string(::getpid());
  // There is one prefix for each form. A Copy name ends in bare digits. A NewFile name ends in
  // digits, a dot and six letters or digits, as the rows below show.
  const std::string copy = ".raw.1.part", rcd = ".log.rcd.new";
  struct Row {
    const char* why;
    std::string prefix;
    LeftoverForm form;
    std::string name;
    bool goes;
  };
  // goes says whether the sweep must delete the row's file. The rows with our own id show that the
  // sweep also removes files of the current process, and the other rows change one byte or one
  // part of a valid name.
  const std::vector<Row> rows = {
      {"a copy of a gone process", copy, LeftoverForm::Copy, copy + gone, true},
      {"a copy of our own id", copy, LeftoverForm::Copy, copy + own, true},
      {"a copy of a live process", copy, LeftoverForm::Copy, copy + "1", false},
      {"a raw file archived by an earlier run", copy, LeftoverForm::Copy, copy + gone + ".DAT", false},
      {"nothing after the prefix", copy, LeftoverForm::Copy, copy, false},
      {"a sign before the digits", copy, LeftoverForm::Copy, copy + "+" + gone, false},
      {"a blank before the digits", copy, LeftoverForm::Copy, copy + " " + gone, false},
      {"a prefix one byte off", copy, LeftoverForm::Copy, ".raw.2.part" + gone, false},
      {"a new file of a gone process", rcd, LeftoverForm::NewFile, rcd + gone + ".aB3xyz", true},
      {"a new file of our own id", rcd, LeftoverForm::NewFile, rcd + own + ".Zz0099", true},
      {"a new file of a live process", rcd, LeftoverForm::NewFile, rcd + "1.aB3xyz", false},
      {"a person's old file", rcd, LeftoverForm::NewFile, ".log.rcd.old" + gone, false},
      {"a person's kept file", rcd, LeftoverForm::NewFile, rcd + gone + "-keep", false},
      {"no letters after the digits", rcd, LeftoverForm::NewFile, rcd + gone, false},
      {"five letters", rcd, LeftoverForm::NewFile, rcd + gone + ".aB3xy", false},
      {"seven letters", rcd, LeftoverForm::NewFile, rcd + gone + ".aB3xyzq", false},
      {"a dash among the six", rcd, LeftoverForm::NewFile, rcd + gone + ".aB3-yz", false},
      {"a sign before the digits", rcd, LeftoverForm::NewFile, rcd + "+" + gone + ".aB3xyz", false},
      {"a blank before the digits", rcd, LeftoverForm::NewFile, rcd + " " + gone + ".aB3xyz", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.why) + ": " + row.name);
    // Each row gets a new folder, so one row's file cannot change another row's outcome.
    TempFolder tmp;
    WriteFile(tmp / row.name, "bytes");
    RemoveDeadLeftovers(tmp.Path(), row.prefix, row.form);
    EXPECT_EQ(Exists(tmp / row.name), !row.goes);
  }
}

// Under the deployment's lock the archive's copies of any raw file are found by their form alone.
TEST(LeftoversTest, ACopyOfAnyFileIsKnownByItsFormAlone) {
  struct Row {
    std::string name;
    long long pid;  // -1: not a copy
  };
  // No prefix is given here. A name counts as a copy only if it has a leading dot, a non-empty
  // part before .part, and nothing but digits after the last .part, so .x.part12.part7 gives 7 and
  // ..part1 gives -1.
  const std::vector<Row> rows = {
      {".raw.0003.part1", 1},      {".a.part4242", 4242},
      {".x.part12.part7", 7},      {"..part1", -1},
      {"raw.0003.part1", -1},      {".raw.0003.part", -1},
      {".raw.0003.part1.DAT", -1}, {".raw.0003.part+1", -1},
      {".raw.0003.part 1", -1},    {".alpha.rcd.new1.aB3xyz", -1},
      {".raw.0003.par1", -1},
  };
  for (const Row& row : rows) EXPECT_EQ(AnyCopyProcessId(row.name), row.pid) << row.name;
}

}  // namespace
}  // namespace platform
