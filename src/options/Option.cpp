/*
 * Holds one command-line option: its keys, type, value constraints and the value it received. The
 * constructor normalises and checks the keys. HandleValue checks a value against the allowed or
 * disallowed words, converts it by type and stores it, appending when the option collects an
 * array. IsValid is then applied to what was stored, and HelpDescription builds the option's help
 * text.
 */
#include "options/Option.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "options/OptionParser.h"
#include "options/OptionParserException.h"
#include "platform/Date.h"
#include "platform/Text.h"
#include "platform/Utf8Text.h"

namespace {

// A minimum or maximum equal to this value means no limit, so a bound set to exactly this number
// is ignored.
constexpr double kNoBound = -32768.0;

// Trims after each dash it removes, so "--long" and "- -x" become "long" and "x".
std::string StripLeadingDashes(std::string key) {
  while (!key.empty() && key.front() == '-') key = platform::Trim(std::string_view(key).substr(1));
  return key;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::any_of(list.begin(), list.end(),
                     [&value](const std::string& item) { return platform::EqualsNoCase(item, value); });
}

// The words that mean true; an empty value is a flag given without a value.
bool IsTrueWord(const std::string& value) {
  // Matching ignores case, so "YES" and "On" are true, while any other word, such as "no" or "2",
  // is false.
  static constexpr std::array<std::string_view, 7> kWords = {"", "y", "yes", "t", "true", "on", "1"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&value](std::string_view word) { return platform::EqualsNoCase(word, value); });
}

std::string JoinValueList(std::string_view opening, const std::vector<std::string>& values) {
  // For example, opening "[can be: `" with values A and B gives "[can be: `A', `B']".
  return std::string(opening) + platform::Join(values, "', `") + "']";
}

}  // namespace

Option::Option(const std::string& shortKey, const std::string& longKey, const std::string& description,
               OptionType type) {
  const std::string shortText = StripLeadingDashes(platform::Trim(shortKey));
  const std::string longText = StripLeadingDashes(platform::Trim(longKey));
  const std::string descriptionText = platform::ReplaceLineEndings(platform::Trim(description));

  if (shortText.empty() && longText.empty()) {
    throw OptionParserException(1, "Option must specify at least one key.");
  }
  // The length is counted in UTF-8 characters, so a single non-ASCII character is still one
  // character.
  if (utf8::Length(shortText) > 1) {
    throw OptionParserException(1, "Short Key is optional but may only be one character: " + shortText);
  }
  // An empty long key passes this check; only a key of exactly one character is refused.
  if (utf8::Length(longText) == 1) {
    throw OptionParserException(1, "Long Key is optional but must be more than one character: " + longText);
  }

  ShortKey = shortText;
  LongKey = longText;
  Description = descriptionText;
  Type = type;
}

void Option::AddAllowedValue(const std::vector<std::string>& values) {
  // Allowed and disallowed lists exclude each other. Repeated calls to the same one keep
  // appending, and duplicates are kept.
  if (!DisallowedValues.empty()) {
    throw OptionParserException(1, "You cannot set both allowed values and disallowed values");
  }
  for (const auto& value : values) AllowedValues.push_back(platform::Trim(value));
}

void Option::AddDisallowedValue(const std::vector<std::string>& values) {
  if (!AllowedValues.empty()) {
    throw OptionParserException(1, "You cannot set both disallowed values and allowed values");
  }
  for (const auto& value : values) DisallowedValues.push_back(platform::Trim(value));
}

platform::Variant Option::Convert(const std::string& value) const {
  switch (Type) {
    case BooleanType:
      return IsTrueWord(value);
    case DateType:
      // Text that does not parse as a date is kept as text, and IsValid refuses it only when
      // IsValidDateRequired is set.
      if (auto date = platform::ParseDate(value)) return *date;
      return value;
    case DirectoryType:
    case FileType:
      // An empty value stores an empty Variant, which fails IsValid only when readable or
      // writeable access is required.
      if (value.empty()) return {};
      return OptionParser::GetRelativeFolderItem(value, nullptr);
    case DoubleType:
    case IntegerType:
      return platform::Val(value);
    case StringType:
      return value;
  }
  return {};
}

void Option::HandleValue(const std::string& value) {
  // The lists are checked against the raw text, before any conversion.
  if (!AllowedValues.empty() && !Contains(AllowedValues, value)) {
    throw OptionInvalidKeyValueException(1, "The key value is not allowed: " + value);
  }
  if (!DisallowedValues.empty() && Contains(DisallowedValues, value)) {
    throw OptionInvalidKeyValueException(1, "The key value is dissallowed: " + value);
  }

  platform::Variant converted = Convert(value);

  if (IsArray) {
    // An array already held is grown in place, so earlier copies of Value see the same list.
    auto* held = std::get_if<std::shared_ptr<platform::VariantArray>>(&Value.Value());
    // A value held before the first HandleValue, while WasSet is false, is replaced by a new
    // one-element array rather than appended to.
    if (WasSet && held != nullptr && *held != nullptr) {
      (*held)->push_back(std::move(converted));
    } else {
      Value = std::make_shared<platform::VariantArray>(platform::VariantArray{std::move(converted)});
    }
  } else {
    Value = std::move(converted);
  }
  WasSet = true;
}

bool Option::IsValidElement(const platform::Variant& value) const {
  switch (Type) {
    case DateType:
      return !IsValidDateRequired || value.IsDate();
    case DirectoryType:
    case FileType: {
      const auto* item = std::get_if<platform::FolderItemPtr>(&value.Value());
      const bool hasItem = item != nullptr && *item != nullptr;
      // A missing item fails only when read or write access is required; otherwise it counts as
      // valid.
      if (IsReadableRequired && (!hasItem || !(*item)->IsReadable())) return false;
      if (IsWriteableRequired && (!hasItem || !(*item)->IsWriteable())) return false;
      return true;
    }
    case DoubleType:
    case IntegerType: {
      const double number = value.ToDouble();
      // Both bounds are inclusive, so a number equal to a bound passes.
      if (MinimumNumber != kNoBound && number < MinimumNumber) return false;
      if (MaximumNumber != kNoBound && number > MaximumNumber) return false;
      return true;
    }
    // String and Boolean values are always valid.
    default:
      return true;
  }
}

bool Option::IsValid() const {
  if (IsRequired && !WasSet) return false;
  // An optional option that was never set is valid, whatever its Value holds.
  if (!WasSet) return true;
  // An array option is valid when each value it collected is.
  if (const auto* held = std::get_if<std::shared_ptr<platform::VariantArray>>(&Value.Value());
      held != nullptr && *held != nullptr) {
    const auto& elements = **held;
    return std::all_of(elements.begin(), elements.end(),
                       [this](const platform::Variant& element) { return IsValidElement(element); });
  }
  return IsValidElement(Value);
}

std::string Option::TypeString() const {
  switch (Type) {
    case StringType:
      return "STR";
    case IntegerType:
      return "INTEGER";
    case DoubleType:
      return "DOUBLE";
    case DateType:
      return "DATE";
    case BooleanType:
      return "BOOL";
    case FileType:
      return "FILE";
    case DirectoryType:
      return "DIR";
  }
  // Reached only for a Type outside the listed kinds.
  return "";
}

std::string Option::HelpDescription() const {
  // The description comes first, followed by the allowed and disallowed lists, all joined with
  // single spaces.
  std::vector<std::string> parts{Description};
  if (!AllowedValues.empty()) parts.push_back(JoinValueList("[can be: `", AllowedValues));
  if (!DisallowedValues.empty()) parts.push_back(JoinValueList("[may not be: `", DisallowedValues));
  return platform::Join(parts, " ");
}
