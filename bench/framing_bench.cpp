// Framing throughput: a cached 100 MB raw file of 200-byte frames with noise between them, cut into records
// the way the download loop does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Streams.h"
#include "rawgen/RawFileGenerator.h"
#include "records/RecordReader.h"

namespace {

// Log lines are counted but never read in this benchmark.
class NullLog : public platform::LogSink {
 public:
  void LogNewMessage(std::string_view, std::string_view) override { ++lines; }
  long lines = 0;
};

const std::string& rawFile() {
  // The file is generated and written once per process, on the first call. The fixed seed makes
  // its noise the same on every run.
  static const std::string path = [] {
    std::string p = "/tmp/tesvu5_framing_bench.raw";
    rawgen::Random random(42);
    rawgen::RawFileBuilder file;
    rawgen::Frame f;
    f.instrument = "bench01";
    uint32_t n = 0;
    // Generation continues until at least 100,000,000 bytes exist. Every 16th frame is preceded by
    // 8 noise bytes, and every 1024th by a false sync.
    while (file.Bytes().size() < 100u * 1000 * 1000) {
      if (n % 16 == 0) file.AddBytes(rawgen::Noise(random, 8));
      if (n % 1024 == 0) file.AddFalseSync();
      f.recordNumber = n++;
      f.timestamp = 1500000000 + n;
      f.payload = std::string(169, static_cast<char>('a' + n % 26));  // 200-byte frames
      file.AddFrame(f);
    }
    file.WriteTo(p);
    return p;
  }();
  return path;
}

void BM_GetNextRecord(benchmark::State& state) {
  const std::string& path = rawFile();
  platform::FolderItem item(path);
  int64_t bytes = 0;
  long records = 0;
  for (auto _ : state) {
    NullLog log;
    auto stream = platform::BinaryStream::Open(item);
    while (!stream->Eof()) {
      auto block = records::getNextRecord(*stream, log);
      // Blocks of 30 bytes or fewer are not counted as records.
      if (block.Size() > 30) ++records;
    }
    // The file's length is added on each iteration, so the total stays consistent with the
    // iteration count for SetBytesProcessed.
    bytes += static_cast<int64_t>(stream->Length());
  }
  state.SetBytesProcessed(bytes);
  // kIsRate divides the count by elapsed time, giving records per second.
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetNextRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
