#include "records/RecordReader.h"

#include <cstring>
#include <string>

#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "records/RecordBlock.h"

namespace records {

using platform::CStr;
using platform::IOException;
using platform::MutableMemoryBlock;

namespace {

void logIOError(platform::LogSink& log, const std::string& what, const IOException& e) {
  log.LogNewMessage("WARNING", what);
  log.LogNewMessage("WARNING",
                    "Message: " + e.Message + ", Error Code:" + CStr(static_cast<int64_t>(e.ErrorNumber)));
}

}  // namespace

MutableMemoryBlock getNextRecord(platform::BinaryStream& stream, platform::LogSink& log) {
  for (;;) {
    // Search for the leading sync byte. Every search consumes at least one byte, so a search that starts on
    // a trailing sync byte passes over it; a sync byte that is the file's last byte ends the file.
    try {
      if (stream.Eof() || !stream.SkipPast(kLeadingSync) || stream.Eof()) {
        log.LogNewMessage("INFO", "EOF encountered at byte:" + CStr(stream.Position()));
        return MutableMemoryBlock();
      }
    } catch (const IOException& e) {
      logIOError(log, "IO error  while looking for leading sync byte at " + CStr(stream.Position()), e);
      return MutableMemoryBlock();
    }
    const uint64_t S = stream.Position() - 1;

    // Header: bytes 1 to 29, read only while the stream has bytes left. It stays on the stack until a frame
    // is proven, so a false sync byte costs no allocation.
    uint8_t header[kHeaderSize] = {kLeadingSync};
    try {
      const uint64_t available =
          stream.Length() > stream.Position() ? stream.Length() - stream.Position() : 0;
      const std::size_t want = kHeaderSize - 1;
      const std::size_t take = available < want ? static_cast<std::size_t>(available) : want;
      stream.ReadInto(header + 1, take);
    } catch (const IOException& e) {
      logIOError(log, "IO error while attampting to read a header after sync byte at:" + CStr(S), e);
      return MutableMemoryBlock();
    }
    if (stream.Eof()) {
      log.LogNewMessage("WARNING", "EOF encountered while attempting to read a header after sync byte at " +
                                       CStr(stream.Position()));
      return MutableMemoryBlock();
    }

    const uint16_t n = static_cast<uint16_t>((header[28] | (header[29] << 8)) - 1);
    const uint32_t R = static_cast<uint32_t>(header[20]) | (static_cast<uint32_t>(header[21]) << 8) |
                       (static_cast<uint32_t>(header[22]) << 16) | (static_cast<uint32_t>(header[23]) << 24);
    const uint64_t P = stream.Position();
    const uint64_t T = P + n;

    // Trailer test: only the trailing sync byte validates a frame.
    bool framed = false;
    try {
      if (T >= stream.Length()) {
        log.LogNewMessage(
            "WARNING", "EOF encountered while attempting to test for the trailing sync byte at:" + CStr(T));
        log.LogNewMessage("WARNING", "Lost sync after leading sync byte:" + CStr(S) +
                                         "  Should have been found at byte: " + CStr(T));
        log.LogNewMessage("WARNING", "Possible corrupt recordNumber is:" + CStr(R));
        // A false sync byte near the end must not hide genuine frames after it: search on from S + 1.
        stream.SetPosition(S + 1);
      } else {
        stream.SetPosition(T);
        if (stream.ReadUInt8() == kTrailingSync) {
          framed = true;
        } else {
          log.LogNewMessage("INFO", "Lost sync after sync byte at:" + CStr(S) + "  to " + CStr(T));
          log.LogNewMessage("INFO", "Possible recordNumber is:" + CStr(R));
          stream.SetPosition(S + 1);
        }
      }
    } catch (const IOException& e) {
      logIOError(log, "IO error while seeking to the trailing sync byte at:" + CStr(T), e);
      return MutableMemoryBlock();
    }
    if (!framed) continue;

    // Payload: read straight into the record block behind the header.
    stream.SetPosition(P);
    MutableMemoryBlock block(kHeaderSize + n + 1u);
    std::memcpy(block.Data(), header, kHeaderSize);
    try {
      if (!stream.ReadInto(block.Data() + kHeaderSize, n) || (n > 0 && stream.Eof())) {
        log.LogNewMessage("WARNING", "EOF encountered while reading a payload after sync byte at:" + CStr(S));
        return MutableMemoryBlock();
      }
    } catch (const IOException& e) {
      logIOError(log, "IO error while reading payload after sync byte at:" + CStr(S), e);
      return MutableMemoryBlock();
    }
    block.SetByte(kHeaderSize + n, kTrailingSync);
    return block;
  }
}

}  // namespace records
