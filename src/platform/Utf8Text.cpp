/*
 * Walks UTF-8 text by characters. A well-formed sequence is one character, and a byte that starts
 * none, whether cut off or overlong, counts as a character of its own. Every function steps with
 * SequenceLength, so counting, slicing and decoding agree on the same boundaries.
 */
#include "platform/Utf8Text.h"

namespace utf8 {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length in bytes of the character at offset, 1 for a byte that starts no valid sequence.
std::size_t SequenceLength(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut off by the text's end, or by a byte that is not of the form 10xxxxxx, falls
  // back to length 1, so the walk resumes at the next byte.
  if (offset + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[offset + i]))) return 1;
  }
  // Overlong forms, surrogates and values past U+10FFFF would let two texts share one code.
  if (length > 1) {
    const auto second = static_cast<unsigned char>(text[offset + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
      return 1;
    }
  }
  return length;
}

}  // namespace

std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  for (std::size_t offset = 0; offset < text.size(); offset += SequenceLength(text, offset)) {
    starts.push_back(offset);
  }
  // The final entry is the text's size, so there is one entry more than there are characters, and
  // character i spans starts[i] up to starts[i+1].
  starts.push_back(text.size());
  return starts;
}

std::size_t Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += SequenceLength(text, offset)) ++count;
  return count;
}

std::size_t NextCharacter(std::string_view text, std::size_t offset) {
  return offset + SequenceLength(text, offset);
}

// first and count are in characters, with the first character at 0. A first past the end gives the
// empty text, and a count running past the end stops there.
std::string Mid(std::string_view text, std::size_t first, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < first && offset < text.size(); ++i) offset += SequenceLength(text, offset);
  std::size_t end = offset;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) end += SequenceLength(text, end);
  return std::string(text.substr(offset, end - offset));
}

int32_t FirstCode(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t length = SequenceLength(text, 0);
  const auto lead = static_cast<unsigned char>(text[0]);
  // A lone byte at 0x80 or above maps to 0xDC00 plus the byte: byte 0xC3 on its own gives 0xDCC3.
  if (length == 1) return lead < 0x80 ? lead : 0xDC00 + lead;
  // The lead keeps its low 7 - length bits. Example: "é", bytes C3 A9, gives 0xC3 & 0x1F = 3, then
  // (3 << 6) | 0x29 = 0xE9.
  int32_t code = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return code;
}

}  // namespace utf8
