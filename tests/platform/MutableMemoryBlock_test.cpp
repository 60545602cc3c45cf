/*
 * Checks the bounds and byte order of MutableMemoryBlock's reads. CString stops at the first zero
 * byte or after count bytes, whichever comes first, and multi-byte values are read little-endian.
 */
#include "platform/MutableMemoryBlock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MutableMemoryBlockTest, CStringEndsAtTheFirstZeroOrTheCount) {
  MutableMemoryBlock block;
  block.Append(std::string_view("xxABC\0DEF", 9));
  EXPECT_EQ(block.CString(2, 16), "ABC");
  EXPECT_EQ(block.CString(2, 2), "AB");
  // Offset 5 holds the zero byte, so the string is empty.
  EXPECT_EQ(block.CString(5, 3), "");
  EXPECT_EQ(block.CString(6, 16), "DEF");  // count reaches past the end
  // An offset equal to the size gives an empty string; only an offset past the size throws.
  EXPECT_EQ(block.CString(9, 16), "");
  EXPECT_THROW(block.CString(10, 1), std::out_of_range);
}

TEST(MutableMemoryBlockTest, LittleEndianReads) {
  MutableMemoryBlock block(8);
  for (uint8_t i = 0; i < 8; ++i) block.SetByte(i, static_cast<uint8_t>(0xF0 + i));
  EXPECT_EQ(block.UInt8Value(7), 0xF7);
  EXPECT_EQ(block.UInt16Value(0), 0xF1F0);
  EXPECT_EQ(block.UInt32Value(4), 0xF7F6F5F4u);
  EXPECT_EQ(block.StringValue(1, 2), "\xF1\xF2");
  // Four bytes from offset 5 would need offset 8, one past the last byte.
  EXPECT_THROW(block.UInt32Value(5), std::out_of_range);
  EXPECT_THROW(block.StringValue(6, 3), std::out_of_range);
  EXPECT_EQ(block.StringValue(8, 0), "");
}

}  // namespace
}  // namespace platform
