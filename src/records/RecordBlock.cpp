/*
 * Decodes the fixed header of a record block into RecordFields, so every writer reads the same
 * offsets; RecordType covers bytes 18 and 19, so its low byte is TypeByte.
 */
#include "records/RecordBlock.h"

#include "platform/Text.h"

namespace records {

RecordFields ReadRecordFields(const platform::MutableMemoryBlock& block) {
  RecordFields f;
  f.InstrumentID = platform::Lowercase(block.CString(2, 16));
  f.TypeByte = block.UInt8Value(18);
  f.RecordType = block.UInt16Value(18);
  f.RecordNumber = RecordNumberOf(block);
  f.Timestamp = block.UInt32Value(24);
  f.BodyLength = block.UInt16Value(28);
  // The subtraction wraps in 16 bits: a BodyLength of 0 gives 65535.
  f.PayloadLength = static_cast<uint16_t>(f.BodyLength - 1);
  return f;
}

}  // namespace records
