// Flat-file output: 200,000 records of 5 instruments over 3 days through writeRecordToFile, against a bare
// loop that opens its day file, appends the same line and closes it, per record, with nothing else. Both
// write the same files (checked afterwards); rounds alternate between the two so drift in the disk's speed
// hits both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/MutableMemoryBlock.h"
#include "rawgen/RawFileGenerator.h"
#include "records/FlatFileWriter.h"
#include "records/TimeFormat.h"
#include "settings/Configuration.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 200,000 records over 100 rounds gives 2,000 records per round.
constexpr int kRecords = 200000;
constexpr int kRounds = 100;
// 1500000000 % 86400 is 9600, so kStart is 1499990400, a multiple of 86400.
constexpr uint32_t kStart = 1500000000 - 1500000000 % 86400;  // midnight, so the records span three days

class NullLog : public platform::LogSink {
 public:
  void LogNewMessage(std::string_view, std::string_view) override { ++lines; }
  long lines = 0;
};

// Everything that both sides need is precomputed so that only the writes are timed.
struct Workload {
  std::vector<platform::MutableMemoryBlock> blocks;
  std::vector<std::string> barePaths;  // the bare loop's day file of each record
  std::vector<std::string> bareLines;
};

Workload MakeWorkload(const std::string& bareData) {
  Workload w;
  rawgen::Frame frame;
  for (int i = 0; i < kRecords; ++i) {
    frame.instrument = "inst" + std::to_string(i % 5);
    frame.recordNumber = static_cast<uint32_t>(i);
    // The product is taken in 64 bits because 199,999 × 259,200 overflows 32 bits. Record 100,000
    // lands 129,600 s (1.5 days) after kStart, and the last record lands at 259,198 s, still
    // inside the third day.
    frame.timestamp = kStart + static_cast<uint32_t>(static_cast<uint64_t>(i) * 3 * 86400 / kRecords);
    frame.payload = std::string(60, static_cast<char>('a' + i % 26));
    platform::MutableMemoryBlock block;
    block.Append(rawgen::EncodeFrame(frame));
    w.blocks.push_back(std::move(block));
    const std::string folder = bareData + "/" + frame.instrument;
    // Instruments cycle with i % 5, so the first five records cover all five folders and each
    // folder is made once.
    if (i < 5) ::mkdir(folder.c_str(), 0777);
    w.barePaths.push_back(folder + "/" + records::UnixSecondsToYearYearday(frame.timestamp));
    // The bare line must match what writeRecordToFile writes byte for byte, or SameFiles fails.
    w.bareLines.push_back(records::UnixSecondsToISO8601Format(frame.timestamp) + "," + frame.payload + "\n");
  }
  return w;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// SameFiles walks only the tree under a, so an extra file under b goes unnoticed. A file missing
// under b reads as empty and differs unless its counterpart under a is also empty.
bool SameFiles(const std::string& a, const std::string& b) {
  for (const auto& entry : fs::recursive_directory_iterator(a)) {
    if (!entry.is_regular_file()) continue;
    const fs::path other = fs::path(b) / fs::relative(entry.path(), a);
    std::ifstream x(entry.path(), std::ios::binary), y(other, std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(x), {}) !=
        std::string(std::istreambuf_iterator<char>(y), {})) {
      return false;
    }
  }
  return true;
}

void BM_FlatFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::string pattern = (fs::temp_directory_path() / "tesvu5_flatfile_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      state.SkipWithError("mkdtemp");
      return;
    }
    const std::string root = pattern;
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/bare");
    const Workload w = MakeWorkload(root + "/bare");

    Configuration config(platform::FolderItem::Make(root), "deployment.cfg");
    config.Set("TimeFormat", "ISO8061");
    NullLog log;
    // The folders are passed to every call through the context by pointer, so they must outlive
    // the loop.
    records::FlatFileFolders folders;  // kept by the run from record to record
    const records::FlatFileContext context{log, config, nullptr, false, &folders};
    const platform::FolderItemPtr data = platform::FolderItem::Make(root + "/data");

    Clock::duration ours{}, bare{};
    std::vector<double> roundRatios;
    long written = 0;
    const int perRound = kRecords / kRounds;
    for (int round = 0; round < kRounds; ++round) {
      const int from = round * perRound, to = from + perRound;
      auto runOurs = [&] {
        const auto t = Clock::now();
        // Only calls answering FlatFileResult::Written are counted.
        for (int i = from; i < to; ++i)
          written += records::writeRecordToFile(context, data, w.blocks[i], true) ==
                     records::FlatFileResult::Written;
        ours += Clock::now() - t;
      };
      auto runBare = [&] {
        const auto t = Clock::now();
        for (int i = from; i < to; ++i) {
          const int fd = ::open(w.barePaths[i].c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
          if (fd < 0 || ::write(fd, w.bareLines[i].data(), w.bareLines[i].size()) < 0) std::abort();
          ::close(fd);
        }
        bare += Clock::now() - t;
      };
      // Totals are snapshotted before each round so that the round's own ratio can be taken from
      // the differences.
      const Clock::duration oursBefore = ours, bareBefore = bare;
      if (round % 2 == 0) {
        runOurs();
        runBare();
      } else {
        runBare();
        runOurs();
      }
      roundRatios.push_back(Seconds(ours - oursBefore) / Seconds(bare - bareBefore));
    }
    std::sort(roundRatios.begin(), roundRatios.end());
    // With 100 sorted ratios, index 50 is taken, the upper of the two middle values.
    const double medianRatio = roundRatios[roundRatios.size() / 2];
    // The writer's count, an empty log and identical trees under data and bare must all hold for
    // the result to stand.
    if (written != kRecords || log.lines != 0 || !SameFiles(root + "/data", root + "/bare")) {
      state.SkipWithError("the writer's files differ from the bare loop's");
    }
    fs::remove_all(root);

    const double oursRate = kRecords / Seconds(ours), bareRate = kRecords / Seconds(bare);
    state.SetIterationTime(Seconds(ours));
    state.counters["writer_rec/s"] = oursRate;
    state.counters["bare_rec/s"] = bareRate;
    state.counters["ratio"] = Seconds(ours) / Seconds(bare);
    state.counters["median_round_ratio"] = medianRatio;
    std::printf(
        "flat files, %d records, 5 instruments, 3 days: writer %.0f records/s, bare open/append/close "
        "%.0f records/s, time ratio %.2f, median of %d rounds %.2f (target at most 1.5)\n",
        kRecords, oursRate, bareRate, Seconds(ours) / Seconds(bare), kRounds, medianRatio);
  }
}
// One iteration is enough because each iteration makes its own folder and runs all 100 rounds.
BENCHMARK(BM_FlatFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
