/*
 * Turns frames into bytes and appends them to a builder's buffer, which can also take loose bytes,
 * damaged frames and a cut at the end before being written to a file. Each frame is laid out as
 * 0xAA, the spare byte, a zero-padded 16-byte instrument field, then little-endian type, record
 * number, timestamp and body length, then the payload and the trailer byte. Builder calls only
 * append or trim, so bytes land in call order.
 */
#include "rawgen/RawFileGenerator.h"

#include <fstream>
#include <stdexcept>

namespace rawgen {

namespace {

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string EncodeFrame(const Frame& frame) {
  std::string out;
  // 30 header bytes plus the trailer byte.
  out.reserve(31 + frame.payload.size());
  out.push_back(static_cast<char>(0xAA));
  out.push_back(static_cast<char>(frame.spare));
  std::string id = frame.instrument.substr(0, 16);
  id.resize(16, '\0');
  out += id;
  put16(out, frame.recordType);
  put32(out, frame.recordNumber);
  put32(out, frame.timestamp);
  // Body length counts the payload plus the trailer, so a 40-byte payload gives 41, unless the
  // frame sets its own value.
  put16(out, frame.bodyLength ? *frame.bodyLength : static_cast<uint16_t>(frame.payload.size() + 1));
  out += frame.payload;
  out.push_back(static_cast<char>(frame.trailer));
  return out;
}

RawFileBuilder& RawFileBuilder::AddFrame(const Frame& frame) {
  mBytes += EncodeFrame(frame);
  return *this;
}

RawFileBuilder& RawFileBuilder::AddBytes(const std::string& bytes) {
  mBytes += bytes;
  return *this;
}

RawFileBuilder& RawFileBuilder::AddFalseSync(uint16_t bodyLength) {
  Frame f;
  f.instrument = "false";
  f.bodyLength = bodyLength;
  // The default body length of 5 gives a 4-byte payload, and trailer 0x41 is not 0x55, so the
  // frame reads as damaged.
  f.payload = std::string(bodyLength > 0 ? bodyLength - 1u : 0u, 'x');
  f.trailer = 0x41;
  mBytes += EncodeFrame(f);
  return *this;
}

RawFileBuilder& RawFileBuilder::Truncate(std::size_t count) {
  // Cutting more bytes than are held empties the buffer instead of underflowing.
  mBytes.resize(count < mBytes.size() ? mBytes.size() - count : 0);
  return *this;
}

void RawFileBuilder::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(mBytes.data(), static_cast<std::streamsize>(mBytes.size()));
  out.close();
  // Checking after close also catches errors raised while flushing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Noise(Random& random, std::size_t count) {
  std::string out(count, '\0');
  for (auto& c : out) {
    auto b = static_cast<uint8_t>(random.Next() & 0xFF);
    // 0xAA becomes 0xAB, so 0xAB turns up twice as often as other values.
    c = static_cast<char>(b == 0xAA ? 0xAB : b);
  }
  return out;
}

}  // namespace rawgen
