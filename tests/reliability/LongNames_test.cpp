// The hidden files a run makes beside a file (the copy into an archive on another file system, the new RCD
// file) are named after it, cut to 200 bytes. exFAT and NTFS drives refuse a name that is not whole UTF-8,
// so a cut within a character would keep such a raw file out of the archive, or the RCD file from being
// written, on every run. The sweep of those a killed run left must look for them under the same cut, or
// they stay for good. The SyncTrace library refuses such names as those drives do; a second file system
// for the archive needs root.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"
#include "support/GoneProcess.h"
#include "support/Traced.h"

namespace reliability {

using testsupport::holds;
using testsupport::tracedWith;

namespace {

std::string times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

TEST(LongNames, AHiddenNameCutFromALongNameKeepsWholeCharacters) {
  enum class Hidden { NewRcdFile, ArchiveCopy };
  struct Name {
    const char* name;
    std::string text;  // longer than 200 bytes
    std::size_t kept;  // the bytes of it that the hidden name keeps
  };
  const std::vector<Name> names = {
      {"a 2-byte character across byte 200", "raw.1" + times(103, "\xC3\xA9"), 199},
      {"a 3-byte character across byte 200", "raw.12" + times(70, "\xE6\x97\xA5"), 198},
      {"a 4-byte character across byte 200", "raw.1" + times(55, "\xF0\x9D\x84\x9E"), 197},
      {"a 3-byte character that ends at byte 200", "raw.1" + times(70, "\xE6\x97\xA5"), 200},
  };
  // RCD rows first: without root, the first archive row skips the rest.
  for (const Hidden hidden : {Hidden::NewRcdFile, Hidden::ArchiveCopy}) {
    for (const Name& n : names) {
      const bool rcd = hidden == Hidden::NewRcdFile;
      SCOPED_TRACE(std::string(rcd ? "the new RCD file, " : "the copy into the archive, ") + n.name);
      ASSERT_GT(n.text.size(), 200u);
      Site site;
      const Dataset data = makeDataset(1, 5);
      site.setUp(data);
      const std::string rcdName = n.text + ".rcd";
      std::string rawName = data.files[0].name;
      const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), !rcd);
      if (otherDisk && !otherDisk->mounted())
        GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
      if (rcd) {
        writeFile(site.cfgFile(),
                  "{\"Name\":\"alpha\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"" + rcdName +
                      "\",\"TimeFormat\":\"ISO8061\"}");
      } else {
        rawName = n.text;
        fs::rename(site.downloads() + "/" + data.files[0].name, site.downloads() + "/" + rawName);
      }
      // What a run killed half-way through its replacement or copy left, under the same cut.
      const pid_t gone = testsupport::goneProcessId(4242);
      ASSERT_GT(gone, 0);
      const std::string cut = "." + n.text.substr(0, n.kept);
      const std::string left = rcd ? site.dep() + "/" + cut + ".new" + std::to_string(gone) + ".aB3xyz"
                                   : site.archive() + "/" + cut + ".part" + std::to_string(gone);
      writeFile(left, "half");
      const std::string trace = site.base() + "/sync.trace";
      RunOptions options;
      options.environment = tracedWith(trace, {"SYNCTRACE_UTF8_NAMES=1", "SYNCTRACE_PID=4242"});
      const RunResult run = site.run({"-d", "alpha", "-f"}, options);
      const std::string traced = readFile(trace);
      // The process id is the test's, so the hidden name is known: made new, with the cut the row expects.
      const std::string made =
          rcd ? "\t1\t" + site.dep() + "/." + n.text.substr(0, n.kept) + ".new4242."
              : "\t1\t" + site.archive() + "/." + n.text.substr(0, n.kept) + ".part4242\n";
      EXPECT_TRUE(holds(traced, made)) << "no hidden file of the whole-character cut was made";
      EXPECT_FALSE(holds(traced, "namefail\t")) << "a name that is not whole UTF-8 was given";
      EXPECT_TRUE(holds(traced, "unlink\t" + left + "\n")) << "a killed run's hidden file was kept";

      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(readFile(site.archive() + "/" + rawName), data.files[0].bytes);
      EXPECT_FALSE(fs::exists(site.downloads() + "/" + rawName));
      if (rcd) {
        EXPECT_EQ(readFile(site.dep() + "/" + rcdName), "1-5\n");
      }
      for (const auto& entry : fs::directory_iterator(rcd ? site.dep() : site.archive())) {
        const std::string entryName = entry.path().filename().string();
        EXPECT_NE(entryName.front(), '.') << "a hidden file left behind: " << entryName;
      }
    }
  }
}

}  // namespace
}  // namespace reliability
