#pragma once

#include <string>

#include "platform/Dictionary.h"
#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"

namespace records {

// The record's named fields with its deployment's name: DeploymentID, InstrumentID, Timestamp, ISODatetime,
// RecordNumber, RecordType, PayloadLength and Payload, in this order.
platform::Dictionary writeRecordToDictionary(platform::LogSink& log, const std::string& deployment,
                                             const platform::MutableMemoryBlock& block);

}  // namespace records
