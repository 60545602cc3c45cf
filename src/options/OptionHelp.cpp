// The help text of OptionParser and the text layout it is built with.
#include <algorithm>

#include "options/OptionParser.h"
#include "platform/Console.h"
#include "platform/Text.h"
#include "platform/Utf8Text.h"

namespace {

// The help layout: lines of at most 72 characters and a 21-character key column after a two-blank
// margin, so descriptions start after 23 characters (2 + 21). Keys longer than 20 characters move
// their description to the next line.
constexpr int32_t kLineWidth = 72;
constexpr int32_t kKeyColumn = 21;
constexpr std::size_t kKeyThreshold = 20;
constexpr std::size_t kDescriptionIndent = 23;
// During reflow, a line shorter than the width minus 20 counts as short and ends its paragraph; at
// width 72 that means fewer than 52 characters.
constexpr int32_t kShortLineMargin = 20;

// Blanks, tabs and line ends, as the platform's trim takes them.
bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string TrimLeft(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsWhiteSpace(text[first])) ++first;
  return std::string(text.substr(first));
}

// A blank or a control character: every byte ordered at or before the blank.
bool IsBlankOrControl(char c) {
  // The cast to unsigned keeps bytes of multi-byte UTF-8 characters, which are 128 and above, from
  // counting as control characters.
  return static_cast<unsigned char>(c) <= ' ';
}

// A line that is empty or starts with a blank, a control character, '>' or '|' begins its own
// paragraph, so reflow never joins it to the line above.
bool StartsParagraphBreak(const std::string& line) {
  return line.empty() || IsBlankOrControl(line.front()) || line.front() == '>' || line.front() == '|';
}

int32_t LengthOf(std::string_view text) {
  return static_cast<int32_t>(utf8::Length(text));
}

}  // namespace

void OptionParser::SetAdditionalHelpNotes(const std::string& notes) {
  mAdditionalHelpNotes = platform::ReplaceLineEndings(platform::Trim(notes));
}

std::string OptionParser::PadRight(const std::string& text, int32_t width, const std::string& pad) {
  // Lengths count UTF-8 characters, not bytes. Example: text "ab", width 5, pad "xy": missing is 3
  // and copies is 2, so "xyxy" is cut to "xyx", giving "abxyx". An empty pad or a text already at
  // the width comes back unchanged.
  const int32_t length = LengthOf(text);
  const int32_t padLength = LengthOf(pad);
  if (length >= width || padLength == 0) return text;
  const int32_t missing = width - length;
  const int32_t copies = (missing + padLength - 1) / padLength;
  return text + utf8::Mid(Repeat(pad, copies), 0, static_cast<std::size_t>(missing));
}

std::string OptionParser::Repeat(const std::string& text, int32_t count) {
  if (count <= 0 || text.empty()) return "";
  if (count == 1) return text;
  // Doubling keeps the number of appends logarithmic in count.
  const std::size_t total = text.size() * static_cast<std::size_t>(count);
  std::string doubled = text;
  doubled.reserve(total);
  while (doubled.size() < (total + 1) / 2) doubled.append(doubled.data(), doubled.size());
  doubled.append(doubled.data(), total - doubled.size());
  return doubled;
}

void OptionParser::WrapLines(std::vector<std::string>& lines, int32_t width, bool reflow) {
  if (lines.empty()) return;
  // No line could get shorter with a width below one.
  width = std::max(width, 1);

  if (reflow) {
    const int32_t shortLength = width - kShortLineMargin;
    // A line is joined to the one before when that one was not short and this one does not start a
    // paragraph. previousShort takes the length the visited line had before joining, so a short
    // piece still ends its paragraph after being appended.
    bool previousShort = LengthOf(lines[0]) < shortLength;
    std::size_t index = 1;
    while (index < lines.size()) {
      const int32_t visitedLength = LengthOf(lines[index]);
      if (!previousShort && !StartsParagraphBreak(lines[index])) {
        lines[index - 1] += " " + lines[index];
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
      } else {
        ++index;
      }
      previousShort = visitedLength < shortLength;
    }
  }

  const auto limit = static_cast<std::size_t>(width);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::string line = platform::TrimRight(lines[index]);
    const auto starts = utf8::CharacterStarts(line);
    // starts holds one byte offset per character plus an end offset, so its size minus one is the
    // character count that is compared with the width.
    const std::size_t length = starts.size() - 1;
    if (length <= limit) {
      lines[index] = std::move(line);
      continue;
    }
    // Rightmost break character at a position from width down to 1 (positions count from 1).
    std::size_t breakPosition = 0;
    for (std::size_t position = limit; position >= 1; --position) {
      const char c = line[starts[position - 1]];
      if (IsBlankOrControl(c) || c == '-') {
        breakPosition = position;
        break;
      }
    }
    // Cut before a break found at 2 or later, otherwise after the width-th character.
    const std::size_t cut = breakPosition >= 2 ? starts[breakPosition - 1] : starts[limit];
    std::string rest = TrimLeft(std::string_view(line).substr(cut));
    lines[index] = TrimLeft(std::string_view(line).substr(0, cut));
    // The remainder becomes the next line, so the loop visits it in turn and wraps it again while
    // it is still too long.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(rest));
  }
}

void OptionParser::WrapLinesWithIndent(std::vector<std::string>& lines, int32_t width,
                                       const std::string& indent) {
  // The indent's character length is taken off the width, so the indented lines still fit within
  // it.
  WrapLines(lines, width - LengthOf(indent), false);
  for (auto& line : lines) line = indent + line;
}

std::string OptionParser::WrapTextWithIndent(const std::string& text, int32_t width,
                                             const std::string& indent) {
  std::vector<std::string> lines = platform::Split(platform::ReplaceLineEndings(text), platform::EndOfLine);
  WrapLinesWithIndent(lines, width, indent);
  return platform::Join(lines, platform::EndOfLine);
}

std::string OptionParser::HelpEntry(const Option& option) const {
  // The two-blank margin plus the 21-character key column gives 23 blanks, the same as
  // kDescriptionIndent.
  static const std::string descIndent = "  " + Repeat(" ", kKeyColumn);

  const bool showType = option.Type != Option::BooleanType;
  std::vector<std::string> keyParts;
  if (!option.ShortKey.empty()) {
    keyParts.push_back(KeyWithDashes(option.ShortKey) + (showType ? " " + option.TypeString() : ""));
  }
  if (!option.LongKey.empty()) {
    keyParts.push_back(KeyWithDashes(option.LongKey) + (showType ? "=" + option.TypeString() : ""));
  }
  const std::string keyText = platform::Join(keyParts, ", ");
  const std::string description = option.HelpDescription();
  const std::size_t keyLength = utf8::Length(keyText);

  // A long key, or a description that already spans several lines, puts the key alone on its line
  // and every description line under the indent.
  if (keyLength > kKeyThreshold || description.find(platform::EndOfLine) != std::string::npos) {
    return "  " + keyText + std::string(platform::EndOfLine) +
           WrapTextWithIndent(description, kLineWidth, descIndent);
  }
  const std::string keyColumn = "  " + PadRight(keyText, kKeyColumn, " ");
  if (keyLength + utf8::Length(description) <= static_cast<std::size_t>(kLineWidth))
    return keyColumn + description;
  // The first description line takes the place of the indent on the key line.
  const std::string wrapped = WrapTextWithIndent(description, kLineWidth, descIndent);
  // The wrapped text begins with the 23 blanks of descIndent. Dropping exactly those lets the
  // first line follow the padded key column, while the later lines keep their indent.
  return keyColumn + wrapped.substr(std::min(kDescriptionIndent, wrapped.size()));
}

std::string OptionParser::HelpText(const std::string& title) const {
  std::vector<std::string> items;
  if (!AppName.empty()) {
    // With a description, the name line is indented like the entries; a bare name is not. An empty
    // line follows in both cases.
    items.push_back(AppDescription.empty() ? AppName : "  " + AppName + " - " + AppDescription);
    items.emplace_back();
  }
  items.push_back(title + ":");
  for (const auto& option : Options) items.push_back(HelpEntry(*option));

  const std::string notes = platform::Trim(mAdditionalHelpNotes);
  if (!notes.empty()) {
    items.emplace_back();
    items.emplace_back("Notes:");
    items.push_back(WrapTextWithIndent(notes, kLineWidth, "  "));
    items.emplace_back();
  }
  return platform::Join(items, platform::EndOfLine);
}

void OptionParser::ShowHelp(const std::string& title) const {
  platform::Print(HelpText(title));
}
