#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LogSink.h"
#include "records/RecordBlock.h"

// The payload forms chosen by the type byte: 0 text, 1 hexadecimal, any other value hexadecimal after a
// WARNING naming the writer.
namespace records {

inline bool IsTextPayload(uint8_t typeByte) {
  return typeByte == 0;
}

// Logs "<writer> unrecognized recordType in record number:..." for a type byte other than 0 and 1.
void WarnIfUnrecognizedType(platform::LogSink& log, std::string_view writer, const RecordFields& fields);

// The payload as the database and the key-value map keep it: text cut at its first 0 byte, or hexadecimal.
std::string StoredPayloadText(uint8_t typeByte, std::string_view payload);

}  // namespace records
