#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts are UTF-8, and positions and lengths count characters, not bytes. A byte that starts no valid
// sequence counts as one character of its own, so any byte string can be walked.
namespace utf8 {

// Byte offset of the start of every character, followed by the text's byte length.
std::vector<std::size_t> CharacterStarts(std::string_view text);
std::size_t Length(std::string_view text);
// Byte offset of the character after the one that starts at offset (offset < text size).
std::size_t NextCharacter(std::string_view text, std::size_t offset);
// The characters from index first (0-based) on, at most count of them.
std::string Mid(std::string_view text, std::size_t first, std::size_t count = std::string_view::npos);
// The code point of the first character; a stray byte b gives 0xDC00 + b, which no valid text can give.
int32_t FirstCode(std::string_view text);

}  // namespace utf8
