// The recovery log's costs: adding the record numbers of a long run, and the RCD file's round trip at the
// start and after each raw file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "recovery/RecordLog.h"

namespace {

// Mostly ascending record numbers; one in ten leaves a gap or arrives late (a repeat or a number that fills a
// gap of the last thousand).
const std::vector<int32_t>& RecordNumbers() {
  static const std::vector<int32_t> numbers = [] {
    constexpr int kCount = 10'000'000;
    std::mt19937 rng(7);
    std::vector<int32_t> out;
    out.reserve(kCount);
    int32_t next = 0;
    for (int i = 0; i < kCount; ++i) {
      if (rng() % 10 != 0) {
        out.push_back(next++);
      } else if (rng() % 2 == 0) {
        next += 1 + static_cast<int32_t>(rng() % 5);
        out.push_back(next++);
      } else {
        out.push_back(std::max<int32_t>(0, next - 1 - static_cast<int32_t>(rng() % 1000)));
      }
    }
    return out;
  }();
  return numbers;
}

void BM_AddRecordNumbers(benchmark::State& state) {
  const auto& numbers = RecordNumbers();
  std::size_t ranges = 0;
  for (auto _ : state) {
    RecordRecoveryUtils::RecordLog log("/nonexistent/received.rcd");
    for (int32_t n : numbers) log.addRecordToRanges(n);
    ranges = log.receivedRanges().size();
    benchmark::DoNotOptimize(ranges);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * numbers.size()));
  state.counters["ns_per_number"] = benchmark::Counter(
      static_cast<double>(state.iterations() * numbers.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["ranges"] = static_cast<double>(ranges);
}
BENCHMARK(BM_AddRecordNumbers)->Unit(benchmark::kMillisecond);

// The worst order for a sorted list: a million isolated numbers arriving from the highest down, each one a
// new range in front of all the others.
void BM_AddDescendingIsolated(benchmark::State& state) {
  constexpr int32_t kCount = 1'000'000;
  for (auto _ : state) {
    RecordRecoveryUtils::RecordLog log("/nonexistent/received.rcd");
    for (int32_t n = 2 * kCount; n > 0; n -= 2) log.addRecordToRanges(n);
    benchmark::DoNotOptimize(log.mFirstRecord);
  }
  state.counters["ns_per_number"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_AddDescendingIsolated)->Unit(benchmark::kMillisecond);

// A folder of its own holding an RCD file of one million ranges.
class RcdFile {
 public:
  RcdFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tesvu5bench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    mFolder = pattern;
    std::mt19937 rng(11);
    std::string text;
    int64_t next = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      const int64_t min = next + 1 + rng() % 3;
      const int64_t max = min + rng() % 2000;
      text += std::to_string(min) + "-" + std::to_string(max) + "\n";
      next = max + 1;
    }
    std::ofstream(path(), std::ios::binary) << text;
  }
  ~RcdFile() {
    std::error_code ec;
    std::filesystem::remove_all(mFolder, ec);
  }
  std::string path() const { return mFolder + "/received.rcd"; }

 private:
  std::string mFolder;
};

void BM_RcdRoundTrip(benchmark::State& state) {
  const RcdFile file;
  std::size_t ranges = 0;
  for (auto _ : state) {
    RecordRecoveryUtils::RecordLog log(file.path());
    log.readRCD();
    log.writeRCD();
    ranges = log.receivedRanges().size();
  }
  if (ranges != 1'000'000) state.SkipWithError("the file did not read back whole");
  state.counters["ranges"] = static_cast<double>(ranges);
}
BENCHMARK(BM_RcdRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
