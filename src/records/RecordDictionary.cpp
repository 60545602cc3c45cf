/*
 * Builds a dictionary of one record's header fields together with its trimmed deployment name. The
 * fields come from ReadRecordFields. The time stamp appears both as raw seconds and as ISO 8601
 * text. The payload goes through the same StoredPayloadText conversion the database writer uses.
 */
#include "records/RecordDictionary.h"

#include "platform/Text.h"
#include "records/PayloadText.h"
#include "records/RecordBlock.h"
#include "records/TimeFormat.h"

namespace records {

platform::Dictionary writeRecordToDictionary(platform::LogSink& log, const std::string& deployment,
                                             const platform::MutableMemoryBlock& block) {
  const RecordFields fields = ReadRecordFields(block);
  WarnIfUnrecognizedType(log, "writeRecordToDictionary()", fields);
  platform::Dictionary d;
  d.SetValue("DeploymentID", platform::Trim(deployment));
  d.SetValue("InstrumentID", platform::Trim(fields.InstrumentID));
  d.SetValue("Timestamp", fields.Timestamp);
  d.SetValue("ISODatetime", UnixSecondsToISO8601Format(fields.Timestamp));
  d.SetValue("RecordNumber", fields.RecordNumber);
  d.SetValue("RecordType", fields.RecordType);
  d.SetValue("PayloadLength", fields.PayloadLength);
  d.SetValue("Payload", StoredPayloadText(fields.TypeByte, Payload(block)));
  return d;
}

}  // namespace records
