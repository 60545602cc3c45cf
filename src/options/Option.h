#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Variant.h"

// One command-line option: its keys, help description, value type and validation requirements, and the
// state that parsing leaves in it. Options are shared between their creator and the parser.
class Option {
 public:
  // Held as a signed 32-bit number; a number outside the seven members is kept and has no type word.
  enum OptionType : int32_t {
    StringType = 0,
    IntegerType = 1,
    DoubleType = 2,
    DateType = 3,
    BooleanType = 4,
    FileType = 5,
    DirectoryType = 6,
  };

  // Trims the texts, strips leading dashes from the keys and raises OptionParserException when no key is
  // left, the short key is longer than one character or the long key is exactly one character.
  Option(const std::string& shortKey, const std::string& longKey, const std::string& description,
         OptionType type);

  // Checks the value lists, converts the text by Type and stores it (appending for array options).
  void HandleValue(const std::string& value);
  // Appends the values, trimmed; raises when the other list already holds values.
  void AddAllowedValue(std::initializer_list<std::string> values) {
    AddAllowedValue(std::vector<std::string>(values));
  }
  void AddAllowedValue(const std::vector<std::string>& values);
  void AddDisallowedValue(std::initializer_list<std::string> values) {
    AddDisallowedValue(std::vector<std::string>(values));
  }
  void AddDisallowedValue(const std::vector<std::string>& values);

  bool IsValid() const;
  std::string TypeString() const;
  // Description followed by the allowed or disallowed values, as the help text shows them.
  std::string HelpDescription() const;

  std::string Description;
  bool IsArray = false;
  bool IsReadableRequired = false;
  bool IsRequired = false;
  bool IsValidDateRequired = false;
  bool IsWriteableRequired = false;
  std::string LongKey;
  // -32768.0 means no bound.
  double MaximumNumber = -32768.0;
  double MinimumNumber = -32768.0;
  std::string ShortKey;
  OptionType Type = StringType;
  platform::Variant Value;
  bool WasSet = false;

 private:
  platform::Variant Convert(const std::string& value) const;
  bool IsValidElement(const platform::Variant& value) const;

  std::vector<std::string> AllowedValues;
  std::vector<std::string> DisallowedValues;
};
