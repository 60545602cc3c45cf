// Lines near the frame limit (about 131,000 characters): Linux stops a large write to a regular file
// part-way when SIGKILL arrives, so a kill can leave a day file ending in part of a line. The next run must
// cut that fragment off before it appends, never glue it to a record's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"

namespace reliability {
namespace {

// files raw files of perFile records of one instrument on one UTC day, each with the largest payload a
// frame holds, in hexadecimal (type 1): lines of 131,090 bytes.
Dataset longLines(int files, int perFile) {
  static const char kHex[] = "0123456789ABCDEF";
  Dataset data;
  rawgen::Random random(11);
  uint32_t number = 1;
  for (int f = 0; f < files; ++f) {
    RawFile file;
    file.name = "raw.00" + std::to_string(f + 1);
    rawgen::RawFileBuilder builder;
    for (int k = 0; k < perFile; ++k, ++number) {
      rawgen::Frame frame;
      frame.instrument = "long";
      frame.recordType = 1;
      frame.recordNumber = number;
      frame.timestamp = 1500000000u + number;
      frame.payload = rawgen::Noise(random, 65534);
      builder.AddFrame(frame);
      Record r{"long", number, frame.timestamp, {}};
      for (const char c : frame.payload) {
        r.payload += kHex[static_cast<uint8_t>(c) >> 4];
        r.payload += kHex[static_cast<uint8_t>(c) & 15];
      }
      file.records.push_back(std::move(r));
    }
    file.bytes = builder.Bytes();
    data.files.push_back(std::move(file));
  }
  return data;
}

bool endsTorn(const Snapshot& s) {
  return std::any_of(s.flat.begin(), s.flat.end(),
                     [](const auto& file) { return !file.second.empty() && file.second.back() != '\n'; });
}

TEST(TornLines, AKillMidLineLeavesAFragmentThatTheNextRunCutsOff) {
  const Dataset data = longLines(2, 40);
  const std::vector<std::string> args = {"-d", "alpha", "-f", "--nosql"};
  const Outputs outputs{false, true};

  double fullRun = 0;
  {
    Site site;
    site.setUp(data);
    const RunResult r = site.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(problems(snapshot(site), data, true, outputs), "");
    fullRun = r.seconds;
  }

  // About one kill in eight lands inside a line's write and tears it: cycles go on until one has, at least
  // kMinCycles and at most kMaxCycles of them (all 60 miss about once in 2,000 tries).
  constexpr int kMinCycles = 8, kMaxCycles = 60;
  std::mt19937 random(20240612);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cycles = 0, midRun = 0, torn = 0;
  for (int cycle = 0; cycle < kMaxCycles && (cycle < kMinCycles || torn == 0); ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ++cycles;
    Site site;
    site.setUp(data);
    const double at = unit(random) * fullRun;
    const RunResult killed = site.run(args, RunOptions::KilledAfter(at));
    if (!killed.killed) {
      ASSERT_EQ(killed.status, 0) << killed.err;
      continue;
    }
    ++midRun;
    const bool tornNow = endsTorn(snapshot(site));
    torn += tornNow;

    const RunResult done = site.run(args);
    ASSERT_EQ(done.status, 0) << done.err;
    const Snapshot s = snapshot(site);
    EXPECT_EQ(problems(s, data, true, outputs), "") << "after a kill at " << at << " s";
    const bool cut = std::any_of(done.log.begin(), done.log.end(), [](const std::string& line) {
      return line.rfind("(WARNING) : Day file ", 0) == 0 &&
             line.find(" ended in a partial line: ") != std::string::npos;
    });
    EXPECT_EQ(cut, tornNow) << "the rerun's WARNING";
  }
  std::cout << "[ FIGURES  ] " << cycles << " kills over a " << fullRun << " s run of "
            << data.records().size() << " lines of 131,090 bytes; " << midRun << " landed mid-run; " << torn
            << " left a day file ending in part of a line" << std::endl;
  if (torn == 0) GTEST_SKIP() << "no kill tore a line: the situation was not produced";
}

}  // namespace
}  // namespace reliability
