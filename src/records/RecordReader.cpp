/*
 * Forwards to readNextRecord and returns its block unchanged.
 */
#include "records/RecordReader.h"

#include "records/ReadNextRecord.h"

namespace records {

platform::MutableMemoryBlock getNextRecord(platform::BinaryStream& stream, platform::LogSink& log) {
  return readNextRecord(stream, log);
}

}  // namespace records
