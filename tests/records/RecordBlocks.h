#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/MutableMemoryBlock.h"
#include "rawgen/RawFileGenerator.h"

// A record block as the reader hands it on: the frame's bytes.
inline platform::MutableMemoryBlock Block(const rawgen::Frame& frame) {
  platform::MutableMemoryBlock block;
  block.Append(rawgen::EncodeFrame(frame));
  return block;
}

inline platform::MutableMemoryBlock Block(const std::string& instrument, uint16_t recordType,
                                          uint32_t recordNumber, uint32_t timestamp,
                                          const std::string& payload) {
  rawgen::Frame frame;
  frame.instrument = instrument;
  frame.recordType = recordType;
  frame.recordNumber = recordNumber;
  frame.timestamp = timestamp;
  frame.payload = payload;
  return Block(frame);
}

// Lets the unprivileged child of a permission case reach a test's temporary folder.
inline void OpenToEveryone(const std::string& path) {
  ::chmod(path.c_str(), 0777);
}
