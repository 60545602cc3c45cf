/*
 * Reads bounded, zero-terminated strings out of the byte block.
 */
#include "platform/MutableMemoryBlock.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform {

std::string MutableMemoryBlock::CString(std::size_t offset, std::size_t count) const {
  if (offset > mBytes.size()) throw std::out_of_range("MutableMemoryBlock::CString offset beyond the block");
  count = std::min(count, mBytes.size() - offset);
  const char* start = reinterpret_cast<const char*>(mBytes.data()) + offset;
  // An offset equal to Size() passes the check and clips count to 0, giving an empty string
  // without calling memchr.
  const void* zero = count ? std::memchr(start, 0, count) : nullptr;
  return std::string(start, zero ? static_cast<const char*>(zero) - start : count);
}

}  // namespace platform
