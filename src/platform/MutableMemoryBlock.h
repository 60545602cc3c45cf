#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A byte block with 0-based offsets and little-endian reads.
class MutableMemoryBlock {
 public:
  MutableMemoryBlock() = default;
  explicit MutableMemoryBlock(std::size_t size) : mBytes(size, 0) {}

  std::size_t Size() const { return mBytes.size(); }
  uint8_t UInt8Value(std::size_t offset) const { return mBytes.at(offset); }
  uint16_t UInt16Value(std::size_t offset) const {
    return static_cast<uint16_t>(mBytes.at(offset) | (mBytes.at(offset + 1) << 8));
  }
  uint32_t UInt32Value(std::size_t offset) const {
    return static_cast<uint32_t>(mBytes.at(offset)) | (static_cast<uint32_t>(mBytes.at(offset + 1)) << 8) |
           (static_cast<uint32_t>(mBytes.at(offset + 2)) << 16) |
           (static_cast<uint32_t>(mBytes.at(offset + 3)) << 24);
  }
  void SetByte(std::size_t offset, uint8_t value) { mBytes.at(offset) = value; }
  // count bytes from offset as a byte string; std::out_of_range (like the other reads) past the end.
  std::string StringValue(std::size_t offset, std::size_t count) const {
    if (offset > mBytes.size() || count > mBytes.size() - offset) {
      throw std::out_of_range("MutableMemoryBlock::StringValue beyond the block");
    }
    return std::string(reinterpret_cast<const char*>(mBytes.data()) + offset, count);
  }
  // The bytes from offset up to (not including) the first 0 byte, at most count of them.
  std::string CString(std::size_t offset, std::size_t count) const;
  void Append(const MutableMemoryBlock& other) { Append(other.View()); }
  // resize + memcpy rather than insert: GCC 12 warns (stringop-overflow) on insert into an empty vector.
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t old = mBytes.size();
    mBytes.resize(old + bytes.size());
    std::memcpy(mBytes.data() + old, bytes.data(), bytes.size());
  }
  void Resize(std::size_t size) { mBytes.resize(size); }

  const uint8_t* Data() const { return mBytes.data(); }
  uint8_t* Data() { return mBytes.data(); }
  std::string_view View() const { return {reinterpret_cast<const char*>(mBytes.data()), mBytes.size()}; }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace platform
