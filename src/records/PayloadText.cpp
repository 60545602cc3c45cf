/*
 * Turns a record's payload into the text form its type byte selects: type 0 is text, any other
 * value hexadecimal, and a type above 1 is reported once as a WARNING that names the calling
 * writer.
 */
#include "records/PayloadText.h"

#include "platform/Text.h"
#include "records/TimeFormat.h"

namespace records {

void WarnIfUnrecognizedType(platform::LogSink& log, std::string_view writer, const RecordFields& fields) {
  // Types 0 and 1 are known forms and log nothing.
  if (fields.TypeByte <= 1) return;
  std::string message(writer);
  message += " unrecognized recordType in record number:";
  message += platform::CStr(fields.RecordNumber);
  message += platform::EndOfLine;
  message += "instrumentID:";
  message += fields.InstrumentID;
  message += " recordType:";
  message += platform::CStr(static_cast<uint32_t>(fields.TypeByte));
  message += platform::EndOfLine;
  message += "Record written using type binary.";
  log.LogNewMessage("WARNING", message);
}

std::string StoredPayloadText(uint8_t typeByte, std::string_view payload) {
  // Cut at the first 0 byte: "AB\0C" keeps "AB"; with no 0 byte find gives npos and substr keeps
  // everything.
  if (IsTextPayload(typeByte)) return std::string(payload.substr(0, payload.find('\0')));
  std::string hex;
  AppendHex(hex, payload);
  return hex;
}

}  // namespace records
