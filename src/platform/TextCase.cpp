// Case mapping and case-blind comparison of the platform's texts, on utf8proc.
#include <utf8proc.h>

#include <algorithm>

#include "platform/Text.h"

namespace platform {

namespace {

// Nearly every text the program compares is ASCII (file names, keys, level words, instrument ids); those
// never reach the library, whose per-character lookups cost several times a byte loop.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void AppendCode(std::string& out, utf8proc_int32_t code) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t length = utf8proc_encode_char(code, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Walks text character by character, handing each valid one to map (which appends its replacement) and
// copying each byte that starts no valid sequence.
template <class Map>
std::string MapCharacters(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &code);
    if (length <= 0) {
      out += text[offset++];
      continue;
    }
    map(out, code);
    offset += static_cast<std::size_t>(length);
  }
  return out;
}

std::string FoldCase(std::string_view text) {
  return MapCharacters(text, [](std::string& out, utf8proc_int32_t code) {
    // A character folds to at most three; the buffer has room to spare.
    utf8proc_int32_t folded[8];
    int boundary = 0;
    const utf8proc_ssize_t count = utf8proc_decompose_char(code, folded, 8, UTF8PROC_CASEFOLD, &boundary);
    if (count <= 0 || count > 8) {
      AppendCode(out, code);
      return;
    }
    for (utf8proc_ssize_t i = 0; i < count; ++i) AppendCode(out, folded[i]);
  });
}

int CompareAsciiNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One to one case mapping of every character: a byte loop for ASCII, the library's mapping otherwise.
std::string MapCase(std::string_view text, char (*ascii)(char), utf8proc_int32_t (*code)(utf8proc_int32_t)) {
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii(c);
    return out;
  }
  return MapCharacters(text, [code](std::string& out, utf8proc_int32_t c) { AppendCode(out, code(c)); });
}

}  // namespace

std::string Lowercase(std::string_view text) {
  return MapCase(text, LowerAscii, utf8proc_tolower);
}

std::string Uppercase(std::string_view text) {
  return MapCase(text, UpperAscii, utf8proc_toupper);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  // ASCII folds to ASCII of the same length, so both paths order alike.
  if (IsAscii(a) && IsAscii(b)) return CompareAsciiNoCase(a, b);
  const int order = FoldCase(a).compare(FoldCase(b));
  return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return a.size() == b.size() && CompareAsciiNoCase(a, b) == 0;
  return FoldCase(a) == FoldCase(b);
}

}  // namespace platform
