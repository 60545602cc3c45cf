// Day files that other programs or the file system take away from the run: one moved away by a shipping
// agent before the run's flush, and one that cannot be created at all. Neither may end the deployment's
// work, and neither may lose a line for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"

namespace reliability {
namespace {

constexpr uint32_t kJuly14 = 1500000000;          // 02:40 UTC, day file 2017195
constexpr uint32_t kJuly15 = 1499990400 + 86400;  // 00:00 UTC, day file 2017196

// count records of one instrument, numbered from first, a record every interval seconds from start.
std::vector<Record> recordsOf(const std::string& instrument, uint32_t first, int count, uint32_t start,
                              uint32_t interval) {
  std::vector<Record> records;
  for (int k = 0; k < count; ++k) {
    const uint32_t number = first + static_cast<uint32_t>(k);
    records.push_back({instrument, number, start + static_cast<uint32_t>(k) * interval,
                       "record " + std::to_string(number)});
  }
  return records;
}

RawFile rawFile(const std::string& name, const std::vector<Record>& records) {
  rawgen::RawFileBuilder builder;
  for (const Record& r : records) {
    rawgen::Frame frame;
    frame.instrument = r.instrument;
    frame.recordNumber = r.number;
    frame.timestamp = r.timestamp;
    frame.payload = r.payload;
    builder.AddFrame(frame);
  }
  return {name, builder.Bytes(), records};
}

bool said(const RunResult& r, const std::string& line) {
  return std::find(r.log.begin(), r.log.end(), line) != r.log.end();
}

// A shipping agent takes each day file as soon as the next day's file appears. The run has written the day
// file before, and flushes it only once its raw file is read: the file is not there any more, and nothing
// of the run's is left at that path to flush.
TEST(DayFiles, ADayFileMovedAwayBeforeTheFlushIsPassedOver) {
  std::vector<Record> records = recordsOf("abc", 1, 20, kJuly14, 60);
  // Many records after the day changes, so that the agent moves the file while the run still reads.
  const std::vector<Record> nextDay = recordsOf("abc", 21, 20000, kJuly15, 1);
  records.insert(records.end(), nextDay.begin(), nextDay.end());
  Dataset data;
  data.files.push_back(rawFile("raw.001", records));
  Site site;
  site.setUp(data);
  const std::string first = site.data() + "/abc/2017195", second = site.data() + "/abc/2017196";
  const std::string shipped = site.base() + "/shipped";

  bool moved = false, flushedBeforeTheMove = false;
  const RunResult r = site.run({"-d", "alpha", "-f", "--nosql"}, RunOptions::KilledWhen([&] {
                                 if (!moved && fs::exists(second)) {
                                   // The RCD file follows the flush: absent, so the flush is still to come.
                                   flushedBeforeTheMove = fs::exists(site.rcdFile());
                                   fs::rename(first, shipped);
                                   moved = true;
                                 }
                                 return false;
                               }));
  ASSERT_TRUE(moved) << "the next day's file never appeared";
  ASSERT_FALSE(flushedBeforeTheMove) << "the run had flushed the day file before it was moved";
  ASSERT_FALSE(r.killed);
  ASSERT_EQ(r.status, 0) << r.err;

  const Snapshot s = snapshot(site);
  EXPECT_EQ(s.rcd, "1-20020\n");
  EXPECT_EQ(s.archive.count("raw.001"), 1u);
  EXPECT_TRUE(s.downloads.empty());
  std::string firstDay, secondDay;
  for (const Record& rec : records) (rec.timestamp < kJuly15 ? firstDay : secondDay) += rec.flatLine();
  EXPECT_TRUE(readFile(shipped) == firstDay)
      << "the moved file holds " << readFile(shipped).size() << " bytes";
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(readFile(second) == secondDay);
}

// A day file that cannot be created (here its instrument folder is a plain file; in the field, no inode or
// no file descriptor left) leaves its record out of the flat files, and the run goes on. The record's
// number stays out of the RCD file and its raw file in downloads, so that once the cause is gone a later
// run writes the line, also with -i.
TEST(DayFiles, ARecordWhoseDayFileIsRefusedIsWrittenByALaterRun) {
  Dataset data;
  data.files.push_back(rawFile("raw.001", recordsOf("inst0", 1, 5, kJuly14, 60)));
  std::vector<Record> mixed = recordsOf("inst0", 6, 5, kJuly14 + 600, 60);
  const std::vector<Record> refused = recordsOf("inst1", 11, 5, kJuly14 + 900, 60);
  for (std::size_t k = 0; k < refused.size(); ++k) mixed.insert(mixed.begin() + 2 * k + 1, refused[k]);
  data.files.push_back(rawFile("raw.002", mixed));

  for (const bool database : {false, true}) {
    SCOPED_TRACE(database ? "with the database" : "--nosql");
    const Outputs outputs{database, true};
    Site site;
    site.setUp(data);
    writeFile(site.data() + "/inst1", "not a folder");
    std::vector<std::string> args = {"-d", "alpha", "-f"};
    if (!database) args.push_back("--nosql");

    const RunResult first = site.run(args);
    ASSERT_EQ(first.status, 3) << first.err;
    Snapshot s = snapshot(site);
    EXPECT_EQ(problems(s, data, false, outputs), "");
    EXPECT_EQ(s.rcd, "1-10\n") << "records 11 to 15 have no line yet";
    EXPECT_EQ(s.archive.count("raw.001"), 1u);
    EXPECT_EQ(s.downloads.count("raw.002"), 1u);
    EXPECT_TRUE(
        said(first,
             "(WARNING) : Some records of file raw.002 could not be written to the flat files: it stays "
             "in the downloads folder to be read again by the next run."))
        << first.err;
    EXPECT_EQ(std::count_if(first.log.begin(), first.log.end(),
                            [](const std::string& line) {
                              return line.find("cant create datafile in instrument folder:inst1 )") !=
                                     std::string::npos;
                            }),
              5);

    fs::remove(site.data() + "/inst1");
    args.push_back("-i");
    const RunResult second = site.run(args);
    ASSERT_EQ(second.status, 0) << second.err;
    s = snapshot(site);
    EXPECT_EQ(problems(s, data, true, outputs), "");
    EXPECT_EQ(repeatedLines(s), 0);
    EXPECT_EQ(s.rcd, "1-15\n");
  }
}

// A day file that is a symbolic link (planted there, or left by a tool) is neither appended to nor cut: the
// file behind it keeps every byte, even a last line without its end, which a day file's own would lose.
// Its records take the refused path, and once the link is gone a later run writes their lines. A link to
// nothing is refused the same way, and nothing is made where it points.
TEST(DayFiles, ADayFileThatIsALinkIsNeverWrittenThrough) {
  Dataset data;
  data.files.push_back(rawFile("raw.001", recordsOf("abc", 1, 4, kJuly14, 60)));
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a file elsewhere");
    Site site;
    site.setUp(data);
    const std::string outside = site.base() + "/outside.txt", link = site.data() + "/abc/2017195";
    const std::string outsideBytes = "line one\npartial line";
    if (!dangling) writeFile(outside, outsideBytes);
    fs::create_directories(site.data() + "/abc");
    fs::create_symlink(outside, link);

    const RunResult first = site.run({"-d", "alpha", "-f", "--nosql"});
    EXPECT_EQ(first.status, 3) << first.err;
    EXPECT_TRUE(fs::is_symlink(link));
    if (dangling) {
      EXPECT_FALSE(fs::exists(outside));
    } else {
      EXPECT_EQ(readFile(outside), outsideBytes);
    }
    const std::string refused =
        "(FATAL) : Too many levels of symbolic links cant create datafile in instrument "
        "folder:abc )BinaryStream.Open " +
        link;
    EXPECT_EQ(std::count(first.log.begin(), first.log.end(), refused), 4) << first.err;
    Snapshot s = snapshot(site);
    EXPECT_FALSE(s.hasRcd) << "no record has its line: " << s.rcd;
    EXPECT_EQ(s.downloads.count("raw.001"), 1u);

    fs::remove(link);
    const RunResult second = site.run({"-d", "alpha", "-f", "--nosql", "-i"});
    ASSERT_EQ(second.status, 0) << second.err;
    s = snapshot(site);
    EXPECT_EQ(problems(s, data, true, Outputs{false, true}), "");
    EXPECT_EQ(s.rcd, "1-4\n");
  }
}

// An instrument name that can never name a folder will not do so in a later run either: its record is left
// out of the flat files, named in the RCD file, and its raw file archived.
TEST(DayFiles, ARecordWhoseInstrumentNameCanNeverNameAFolderIsLeftOutForGood) {
  std::vector<Record> records = recordsOf("abc", 1, 1, kJuly14, 60);
  const std::vector<Record> unnamed = recordsOf("..", 2, 1, kJuly14, 60);
  records.insert(records.end(), unnamed.begin(), unnamed.end());
  Dataset data;
  data.files.push_back(rawFile("raw.001", records));
  Site site;
  site.setUp(data);
  const RunResult r = site.run({"-d", "alpha", "-f", "--nosql"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Snapshot s = snapshot(site);
  EXPECT_EQ(s.rcd, "1-2\n");
  EXPECT_EQ(s.archive.count("raw.001"), 1u);
  EXPECT_TRUE(s.downloads.empty());
  EXPECT_EQ(s.flat, (std::map<std::string, std::string>{{"abc/2017195", records[0].flatLine()}}));
  EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [](const std::string& line) {
    return line.find("cant create datafile in instrument folder:.. )") != std::string::npos;
  })) << r.err;
}

}  // namespace
}  // namespace reliability
