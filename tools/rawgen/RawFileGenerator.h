#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Builds raw instrument files for tests, benchmarks and samples: framed records with chosen fields and
// payloads, with optional bytes between frames, false sync bytes and truncation.
namespace rawgen {

struct Frame {
  std::string instrument;  // up to 16 bytes; padded with 0 bytes
  uint16_t recordType = 0;
  uint32_t recordNumber = 0;
  uint32_t timestamp = 0;
  std::string payload;
  std::optional<uint16_t> bodyLength;  // default: payload size + 1
  uint8_t trailer = 0x55;              // anything else makes a damaged frame
  uint8_t spare = 0;                   // the uninterpreted byte at offset 1
};

// The frame's bytes: sync byte, header, payload, trailing byte.
std::string EncodeFrame(const Frame& frame);

class RawFileBuilder {
 public:
  RawFileBuilder& AddFrame(const Frame& frame);
  // Bytes between frames; callers choose whether they hold 0xAA.
  RawFileBuilder& AddBytes(const std::string& bytes);
  // A lone 0xAA followed by a header whose trailer position holds no 0x55 (or lies beyond the end).
  RawFileBuilder& AddFalseSync(uint16_t bodyLength = 5);
  // Drops bytes from the end.
  RawFileBuilder& Truncate(std::size_t count);
  const std::string& Bytes() const { return mBytes; }
  // Writes the bytes to path, replacing the file; throws std::runtime_error on failure.
  void WriteTo(const std::string& path) const;

 private:
  std::string mBytes;
};

// A deterministic stream of pseudo-random numbers for generated files.
class Random {
 public:
  explicit Random(uint64_t seed) : mState(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    mState ^= mState << 13;
    mState ^= mState >> 7;
    mState ^= mState << 17;
    return mState;
  }
  uint64_t Below(uint64_t bound) { return bound ? Next() % bound : 0; }

 private:
  uint64_t mState;
};

// Noise that holds no 0xAA, so it never starts a frame search of its own.
std::string Noise(Random& random, std::size_t count);

}  // namespace rawgen
