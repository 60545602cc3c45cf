#include "records/RecordReader.h"

#include <gtest/gtest.h>

#include "rawgen/RawFileGenerator.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

namespace {

using rawgen::EncodeFrame;
using rawgen::Frame;

// What one call of the reader gave: the block's bytes, its log lines and where the stream stood.
struct Call {
  std::string block;
  std::vector<std::string> log;
  uint64_t position;
};

struct ReaderCase {
  std::string name;
  std::string bytes;
  std::vector<Call> calls;  // in the order the download loop makes them (until the stream is at its end)
};

Frame frame(uint32_t number, std::string payload) {
  Frame f;
  f.instrument = "ABC";
  f.recordNumber = number;
  f.timestamp = 1500000000;
  f.payload = std::move(payload);
  return f;
}

std::string header(uint16_t bodyLength, uint32_t number) {
  Frame f = frame(number, "");
  f.bodyLength = bodyLength;
  return EncodeFrame(f).substr(0, 30);
}

std::vector<ReaderCase> cases() {
  const std::string one = EncodeFrame(frame(7, "abcd"));  // 35 bytes
  const std::string two = EncodeFrame(frame(8, "xy"));    // 33 bytes
  Frame wrongTrailer = frame(99, "zzzz");
  wrongTrailer.trailer = 0x41;
  const std::string damaged = EncodeFrame(wrongTrailer);
  Frame empty = frame(3, "");
  Frame largest = frame(4, std::string(65535, 'p'));
  largest.bodyLength = 0;
  Frame luckyFalse = frame(5, "");
  luckyFalse.bodyLength = 2;  // trailer expected one byte after the header, where "U" stands
  const std::string lucky = EncodeFrame(luckyFalse).substr(0, 30) + "qU";
  const std::string noise(100, '\x01');

  return {
      {"OneFrameThenEndOnItsTrailer", one, {{one, {}, 34}, {"", {"INFO EOF encountered at byte:35"}, 35}}},
      {"NoiseBeforeAndBetweenFramesIsSilent",
       "\x01\x02" + one + "\x7f" + two,
       {{one, {}, 36}, {two, {}, 70}, {"", {"INFO EOF encountered at byte:71"}, 71}}},
      {"WrongTrailerResumesOneByteAfterTheFalseSync",
       damaged + one,
       {{one, {"INFO Lost sync after sync byte at:0  to 34", "INFO Possible recordNumber is:99"}, 35 + 34},
        {"", {"INFO EOF encountered at byte:70"}, 70}}},
      {"TrailerBeyondEndStillFindsTheFramesAfterIt",
       header(1000, 42) + one,
       {{one,
         {"WARNING EOF encountered while attempting to test for the trailing sync byte at:1029",
          "WARNING Lost sync after leading sync byte:0  Should have been found at byte: 1029",
          "WARNING Possible corrupt recordNumber is:42"},
         30 + 34},
        {"", {"INFO EOF encountered at byte:65"}, 65}}},
      {"TrailerBeyondEndWithNothingAfterIt",
       "\x01" + header(1000, 42) + "\x02",
       {{"",
         {"WARNING EOF encountered while attempting to test for the trailing sync byte at:1030",
          "WARNING Lost sync after leading sync byte:1  Should have been found at byte: 1030",
          "WARNING Possible corrupt recordNumber is:42", "INFO EOF encountered at byte:32"},
         32}}},
      {"BodyLengthOneIsAnEmptyPayload",
       EncodeFrame(empty),
       {{EncodeFrame(empty), {}, 30}, {"", {"INFO EOF encountered at byte:31"}, 31}}},
      {"BodyLengthZeroCarries65535Bytes",
       EncodeFrame(largest),
       {{EncodeFrame(largest), {}, 65565}, {"", {"INFO EOF encountered at byte:65566"}, 65566}}},
      {"HeaderCutShortByTheEnd",
       noise + header(5, 1).substr(0, 10),
       {{"", {"WARNING EOF encountered while attempting to read a header after sync byte at 110"}, 110}}},
      {"FileEndsWithACompleteHeader",
       header(5, 1),
       {{"", {"WARNING EOF encountered while attempting to read a header after sync byte at 30"}, 30}}},
      {"SyncByteAsLastByte", "\x01\xAA", {{"", {"INFO EOF encountered at byte:2"}, 2}}},
      {"FalseSyncWithALuckyTrailerIsARecord",
       lucky,
       {{lucky, {}, 31}, {"", {"INFO EOF encountered at byte:32"}, 32}}},
  };
}

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReaderTest, BlocksLogLinesAndPositions) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  auto stream = platform::BinaryStream::Open(platform::FolderItem(dir.write("raw.1", c.bytes)));
  std::vector<Call> got;
  while (!stream->Eof()) {
    RecordingLog log;
    auto block = records::getNextRecord(*stream, log);
    got.push_back({std::string(block.View()), log.lines, stream->Position()});
    ASSERT_LE(got.size(), c.calls.size() + 1) << "reader does not reach the end";
  }
  ASSERT_EQ(got.size(), c.calls.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1));
    EXPECT_EQ(got[i].block.size(), c.calls[i].block.size());
    EXPECT_TRUE(got[i].block == c.calls[i].block);
    EXPECT_EQ(got[i].log, c.calls[i].log);
    EXPECT_EQ(got[i].position, c.calls[i].position);
  }
}

INSTANTIATE_TEST_SUITE_P(Framing, RecordReaderTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(RecordReader, EmptyStreamReportsEndAtZero) {
  TempDir dir;
  auto stream = platform::BinaryStream::Open(platform::FolderItem(dir.write("raw.0", "")));
  RecordingLog log;
  EXPECT_EQ(records::getNextRecord(*stream, log).Size(), 0u);
  EXPECT_EQ(log.lines, std::vector<std::string>{"INFO EOF encountered at byte:0"});
}

TEST(RecordReader, FramesAcrossBufferBoundariesSurviveNoise) {
  // Many frames of varying sizes with noise between them: every frame comes out whole and in order.
  rawgen::Random random(7);
  rawgen::RawFileBuilder file;
  std::vector<std::string> expected;
  for (uint32_t n = 0; n < 3000; ++n) {
    file.AddBytes(rawgen::Noise(random, random.Below(50)));
    Frame f = frame(n, rawgen::Noise(random, random.Below(400)));
    expected.push_back(EncodeFrame(f));
    file.AddFrame(f);
  }
  TempDir dir;
  auto stream = platform::BinaryStream::Open(platform::FolderItem(dir.write("raw.big", file.Bytes())));
  RecordingLog log;
  std::vector<std::string> got;
  while (!stream->Eof()) {
    auto block = records::getNextRecord(*stream, log);
    if (block.Size() > 30) got.emplace_back(block.View());
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
