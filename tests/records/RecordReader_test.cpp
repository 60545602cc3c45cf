#include "records/RecordReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/RuntimeException.h"
#include "rawgen/RawFileGenerator.h"
#include "records/ReadNextRecord.h"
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
      // A frame cut off after 5 bytes, then a whole one that begins inside the false header: the false
      // length field is the whole frame's bytes 23 and 24 (0 and 0), so the trailer lies beyond the end.
      {"TrailerBeyondEndStillFindsAFrameBeginningInsideTheFalseHeader",
       header(1000, 42).substr(0, 5) + one,
       {{one,
         {"WARNING EOF encountered while attempting to test for the trailing sync byte at:65565",
          "WARNING Lost sync after leading sync byte:0  Should have been found at byte: 65565",
          "WARNING Possible corrupt recordNumber is:0"},
         5 + 34},
        {"", {"INFO EOF encountered at byte:40"}, 40}}},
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

// A stream over bytes in memory that reads like the platform's byte stream, except that its n-th read
// (SkipPast, ReadInto or ReadUInt8, counted from 1) fails with an I/O error or finds the file cut off at the
// position it has reached.
class FaultyStream {
 public:
  enum class Fault { IOError, CutOff };
  FaultyStream(std::string bytes, int faultyRead, Fault fault)
      : mBytes(std::move(bytes)), mLength(mBytes.size()), mFaultyRead(faultyRead), mFault(fault) {}

  bool Eof() const { return mFailed || mPosition >= mLength; }
  uint64_t Position() const { return mPosition; }
  void SetPosition(uint64_t position) { mPosition = position; }
  uint64_t Length() const { return mLength; }

  bool SkipPast(uint8_t value) {
    Read();
    while (mPosition < mLength) {
      if (static_cast<uint8_t>(mBytes[mPosition++]) == value) return true;
    }
    return false;
  }
  bool ReadInto(uint8_t* out, std::size_t count) {
    Read();
    if (mPosition > mLength || count > mLength - mPosition) {
      mPosition = std::max(mPosition, mLength);
      return false;
    }
    std::memcpy(out, mBytes.data() + mPosition, count);
    mPosition += count;
    return true;
  }
  uint8_t ReadUInt8() {
    Read();
    if (mPosition >= mLength) Fail(ENODATA);
    return static_cast<uint8_t>(mBytes[mPosition++]);
  }

 private:
  void Read() {
    if (mFailed) Fail(EIO);
    if (++mReads != mFaultyRead) return;
    if (mFault == Fault::IOError) Fail(EIO);
    mLength = mPosition;
  }
  [[noreturn]] void Fail(int err) {
    mFailed = true;
    throw platform::IOException(err, "BinaryStream.read raw.1");
  }

  std::string mBytes;
  uint64_t mLength;
  uint64_t mPosition = 0;
  int mReads = 0;
  int mFaultyRead;
  Fault mFault;
  bool mFailed = false;
};

// One frame with noise before it: sync byte at 3, payload from 33, trailer at 37. A call reads in this order:
// the search, the header, the trailing byte, the payload.
TEST(RecordReader, EachReadThatFailsEndsTheFileWithItsOwnLines) {
  using Fault = FaultyStream::Fault;
  struct Case {
    int faultyRead;
    Fault fault;
    std::vector<std::string> log;
    uint64_t position;
  };
  const std::string eio =
      "WARNING Message: " + std::string(std::strerror(EIO)) + ", Error Code:" + std::to_string(EIO);
  const std::vector<Case> cases = {
      {1, Fault::IOError, {"WARNING IO error  while looking for leading sync byte at 0", eio}, 0},
      {2,
       Fault::IOError,
       {"WARNING IO error while attampting to read a header after sync byte at:3", eio},
       4},
      {3, Fault::IOError, {"WARNING IO error while seeking to the trailing sync byte at:37", eio}, 37},
      {4, Fault::IOError, {"WARNING IO error while reading payload after sync byte at:3", eio}, 33},
      // Cut off: the search and the reads of whole stretches see a short end, as at any end of the stream.
      {1, Fault::CutOff, {"INFO EOF encountered at byte:0"}, 0},
      {2,
       Fault::CutOff,
       {"WARNING EOF encountered while attempting to read a header after sync byte at 4"},
       4},
      {4, Fault::CutOff, {"WARNING EOF encountered while reading a payload after sync byte at:3"}, 33},
      // The trailing byte is read alone, and one byte past the end can only be refused.
      {3,
       Fault::CutOff,
       {"WARNING IO error while seeking to the trailing sync byte at:37",
        "WARNING Message: " + std::string(std::strerror(ENODATA)) +
            ", Error Code:" + std::to_string(ENODATA)},
       37},
  };
  const std::string bytes = "\x01\x02\x03" + EncodeFrame(frame(7, "abcd")) + "\x04";
  for (const auto& c : cases) {
    SCOPED_TRACE("read " + std::to_string(c.faultyRead) +
                 (c.fault == Fault::IOError ? " fails" : " cut off"));
    FaultyStream stream(bytes, c.faultyRead, c.fault);
    RecordingLog log;
    EXPECT_EQ(records::readNextRecord(stream, log).Size(), 0u);
    EXPECT_EQ(log.lines, c.log);
    EXPECT_EQ(stream.Position(), c.position);
    EXPECT_TRUE(stream.Eof()) << "the download loop must stop reading this file";
  }

  // Without a fault the same stream gives the frame, so each case above failed where it meant to.
  FaultyStream whole(bytes, 0, Fault::IOError);
  RecordingLog log;
  EXPECT_EQ(std::string(records::readNextRecord(whole, log).View()), EncodeFrame(frame(7, "abcd")));
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
