#pragma once

#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"
#include "platform/Streams.h"

namespace records {

// Cuts the next framed record out of a raw file's stream: the block of 31 + PayloadLength bytes, leaving the
// stream at the record's trailing sync byte, or an empty block at the end of the stream or after a read
// failure. Framing faults are logged and never raised; the search resumes one byte after a false sync byte.
platform::MutableMemoryBlock getNextRecord(platform::BinaryStream& stream, platform::LogSink& log);

}  // namespace records
