#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "records/RecordBlock.h"

// The record reader over any stream with the byte stream's reading operations (Eof, Position, SetPosition,
// Length, SkipPast, ReadInto, ReadUInt8), so that a test can hand it a stream that fails where it chooses.
// The program reads through getNextRecord (records/RecordReader.h).
namespace records {

namespace reader_detail {

inline void logIOError(platform::LogSink& log, const std::string& what, const platform::IOException& e) {
  log.LogNewMessage("WARNING", what);
  log.LogNewMessage("WARNING", "Message: " + e.Message +
                                   ", Error Code:" + platform::CStr(static_cast<int64_t>(e.ErrorNumber)));
}

}  // namespace reader_detail

template <class Stream>
platform::MutableMemoryBlock readNextRecord(Stream& stream, platform::LogSink& log) {
  for (;;) {
    // Search for the leading sync byte. Every search consumes at least one byte, so a search that starts on
    // a trailing sync byte passes over it; a sync byte that is the file's last byte ends the file.
    try {
      if (stream.Eof() || !stream.SkipPast(kLeadingSync) || stream.Eof()) {
        log.LogNewMessage("INFO", "EOF encountered at byte:" + platform::CStr(stream.Position()));
        return platform::MutableMemoryBlock();
      }
    } catch (const platform::IOException& e) {
      reader_detail::logIOError(
          log, "IO error  while looking for leading sync byte at " + platform::CStr(stream.Position()), e);
      return platform::MutableMemoryBlock();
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
    } catch (const platform::IOException& e) {
      reader_detail::logIOError(
          log, "IO error while attampting to read a header after sync byte at:" + platform::CStr(S), e);
      return platform::MutableMemoryBlock();
    }
    if (stream.Eof()) {
      log.LogNewMessage("WARNING", "EOF encountered while attempting to read a header after sync byte at " +
                                       platform::CStr(stream.Position()));
      return platform::MutableMemoryBlock();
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
            "WARNING",
            "EOF encountered while attempting to test for the trailing sync byte at:" + platform::CStr(T));
        log.LogNewMessage("WARNING", "Lost sync after leading sync byte:" + platform::CStr(S) +
                                         "  Should have been found at byte: " + platform::CStr(T));
        log.LogNewMessage("WARNING", "Possible corrupt recordNumber is:" + platform::CStr(R));
        // A false sync byte near the end must not hide genuine frames after it: search on from S + 1.
        stream.SetPosition(S + 1);
      } else {
        stream.SetPosition(T);
        if (stream.ReadUInt8() == kTrailingSync) {
          framed = true;
        } else {
          log.LogNewMessage(
              "INFO", "Lost sync after sync byte at:" + platform::CStr(S) + "  to " + platform::CStr(T));
          log.LogNewMessage("INFO", "Possible recordNumber is:" + platform::CStr(R));
          stream.SetPosition(S + 1);
        }
      }
    } catch (const platform::IOException& e) {
      reader_detail::logIOError(
          log, "IO error while seeking to the trailing sync byte at:" + platform::CStr(T), e);
      return platform::MutableMemoryBlock();
    }
    if (!framed) continue;

    // Payload: read straight into the record block behind the header.
    stream.SetPosition(P);
    platform::MutableMemoryBlock block(kHeaderSize + n + 1u);
    std::memcpy(block.Data(), header, kHeaderSize);
    try {
      if (!stream.ReadInto(block.Data() + kHeaderSize, n) || (n > 0 && stream.Eof())) {
        log.LogNewMessage("WARNING",
                          "EOF encountered while reading a payload after sync byte at:" + platform::CStr(S));
        return platform::MutableMemoryBlock();
      }
    } catch (const platform::IOException& e) {
      reader_detail::logIOError(log, "IO error while reading payload after sync byte at:" + platform::CStr(S),
                                e);
      return platform::MutableMemoryBlock();
    }
    block.SetByte(kHeaderSize + n, kTrailingSync);
    return block;
  }
}

}  // namespace records
