#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/MutableMemoryBlock.h"

namespace records {

inline constexpr std::size_t kHeaderSize = 30;
inline constexpr uint8_t kLeadingSync = 0xAA;
inline constexpr uint8_t kTrailingSync = 0x55;

// The header fields of a record block (all little-endian), read in one place for every writer.
struct RecordFields {
  std::string InstrumentID;  // bytes 2..17 up to the first 0 byte, lower-cased
  uint8_t TypeByte = 0;      // byte 18: selects the payload form
  uint16_t RecordType = 0;
  uint32_t RecordNumber = 0;
  uint32_t Timestamp = 0;
  uint16_t BodyLength = 0;
  uint16_t PayloadLength = 0;  // BodyLength - 1 in 16-bit arithmetic
};

// The record number alone, for callers that need no other field.
inline uint32_t RecordNumberOf(const platform::MutableMemoryBlock& block) {
  return block.UInt32Value(20);
}

// Reads the header of a record block of at least 31 bytes.
RecordFields ReadRecordFields(const platform::MutableMemoryBlock& block);

// The payload bytes: from offset 30 up to the trailing sync byte.
inline std::string_view Payload(const platform::MutableMemoryBlock& block) {
  return block.Size() > kHeaderSize ? block.View().substr(kHeaderSize, block.Size() - kHeaderSize - 1)
                                    : std::string_view();
}

}  // namespace records
