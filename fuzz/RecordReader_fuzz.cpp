// The record reader over arbitrary bytes, read the way the download loop reads a raw file.
//
// An input whose first byte is odd is a recipe instead: the rest is cut into frames (and noise without a
// sync byte between them), which must come back exactly, in order, with a single INFO line at the end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/FolderItem.h"
#include "platform/Streams.h"
#include "rawgen/RawFileGenerator.h"
#include "records/RecordBlock.h"
#include "records/RecordReader.h"

namespace {

// Takes bytes from the front of the recipe; zeros once it is used up.
class Recipe {
 public:
  Recipe(const uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
  bool empty() const { return mPos >= mSize; }
  uint8_t byte() { return mPos < mSize ? mData[mPos++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  std::string bytes(std::size_t count) {
    std::string out;
    while (count-- > 0 && !empty()) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const uint8_t* mData;
  std::size_t mSize;
  std::size_t mPos = 0;
};

struct Built {
  std::string file;
  std::vector<std::string> frames;
};

Built build(Recipe recipe) {
  Built out;
  while (!recipe.empty()) {
    std::string noise = recipe.bytes(recipe.byte() % 4);
    for (char& c : noise) {
      if (static_cast<uint8_t>(c) == records::kLeadingSync) c = 0;
    }
    out.file += noise;
    rawgen::Frame frame;
    frame.instrument = recipe.bytes(recipe.byte() % 17);
    frame.recordType = static_cast<uint16_t>(recipe.u32());
    frame.recordNumber = recipe.u32();
    frame.timestamp = recipe.u32();
    frame.spare = recipe.byte();
    frame.payload = recipe.bytes(recipe.byte());
    out.frames.push_back(rawgen::EncodeFrame(frame));
    out.file += out.frames.back();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch;
  const bool recipe = size > 0 && (data[0] & 1) == 1;
  const Built built = recipe ? build(Recipe(data + 1, size - 1))
                             : Built{std::string(reinterpret_cast<const char*>(data), size), {}};
  const std::string& bytes = built.file;
  const platform::FolderItem item(scratch.write("raw.fuzz", bytes));

  auto stream = platform::BinaryStream::Open(item);
  fuzz::CountingLog log;
  std::vector<std::string> records;
  uint64_t calls = 0;
  while (!stream->Eof()) {
    // Every call moves forward or ends the file, so a file of N bytes takes at most N calls.
    FUZZ_CHECK(++calls <= bytes.size(), "the reader calls more often than the file has bytes");
    const uint64_t before = stream->Position();
    const platform::MutableMemoryBlock block = records::getNextRecord(*stream, log);
    const uint64_t after = stream->Position();
    FUZZ_CHECK(after > before || stream->Eof(), "the reader neither moved forward nor ended the file");
    FUZZ_CHECK(after <= bytes.size(), "the reader left the stream beyond its end");

    if (block.Size() == 0) {
      FUZZ_CHECK(stream->Eof(), "an empty block before the end of the file");
      continue;
    }
    const std::string_view got = block.View();
    FUZZ_CHECK(block.Size() > records::kHeaderSize, "a short block that is not empty");
    const uint16_t payloadLength = static_cast<uint16_t>(block.UInt16Value(28) - 1);
    FUZZ_CHECK(block.Size() == records::kHeaderSize + payloadLength + 1u,
               "block size and BodyLength disagree");
    FUZZ_CHECK(block.UInt8Value(0) == records::kLeadingSync, "a block without its leading sync byte");
    FUZZ_CHECK(block.UInt8Value(block.Size() - 1) == records::kTrailingSync, "a block without its trailer");
    // The stream stands on the trailing sync byte: the block is the file's bytes that end there.
    FUZZ_CHECK(after + 1 >= block.Size(), "a block longer than the bytes before the stream position");
    FUZZ_CHECK(bytes.compare(after + 1 - block.Size(), block.Size(), got) == 0,
               "a block that differs from the file's bytes");
    FUZZ_CHECK(after > before, "a record read without moving forward");
    records.emplace_back(got);
  }

  if (recipe) {
    FUZZ_CHECK(records == built.frames, "clean frames did not come back exactly and in order");
    FUZZ_CHECK(log.warnings == 0 && log.fatal == 0, "clean frames gave a warning");
    FUZZ_CHECK(log.info == (bytes.empty() ? 0 : 1),
               "clean frames gave INFO lines besides the end of the file");
    if (!bytes.empty()) {
      FUZZ_CHECK(log.last == "EOF encountered at byte:" + std::to_string(bytes.size()),
                 "clean frames did not end with the end-of-file line");
    }
  }
  stream->Close();
  return 0;
}
