#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "options/Option.h"
#include "platform/Date.h"
#include "platform/FolderItem.h"
#include "platform/Variant.h"

// Parses a command line into the values of its options and the extras, validates the options and builds
// the help text. Every parser carries the help option -h/--help (also -?).
class OptionParser {
 public:
  // An empty application name gives the executable's file name.
  OptionParser(const std::string& appName, const std::string& appDescription);

  // Raises OptionParserException for a short or long key already taken and for the short key "?".
  void AddOption(const std::shared_ptr<Option>& option);
  // The option that key names: a long key ignoring case, or a one-character short key exactly; else null.
  std::shared_ptr<Option> OptionValue(const std::string& key) const;
  bool HelpRequested() const;

  // Raises one of the four option exceptions for a rejected command line. Adds to Extra and to the options'
  // values without clearing them first.
  void Parse(const std::vector<std::string>& args, bool skipFirst);

  // Getters by key; the key is taken as text.
  std::string StringValue(const platform::Variant& key, const std::string& defaultValue) const;
  bool BooleanValue(const platform::Variant& key, bool defaultValue) const;
  int32_t IntegerValue(const platform::Variant& key, int32_t defaultValue) const;
  double DoubleValue(const platform::Variant& key, double defaultValue) const;
  platform::Date DateValue(const platform::Variant& key, const platform::Date& defaultValue) const;
  platform::FolderItemPtr FileValue(const platform::Variant& key,
                                    const platform::FolderItemPtr& defaultValue) const;
  platform::VariantArray ArrayValue(const platform::Variant& key) const;
  // The argument list last passed to Parse, as it was given.
  std::vector<std::string> Arguments() const { return OriginalArgs; }

  // Writes the help text to standard output in one write.
  void ShowHelp(const std::string& title) const;
  // The help text that ShowHelp writes, without its final line end.
  std::string HelpText(const std::string& title) const;

  const std::string& AdditionalHelpNotes() const { return mAdditionalHelpNotes; }
  // Stored trimmed and with platform line ends.
  void SetAdditionalHelpNotes(const std::string& notes);

  // Resolves a path text, relative to relativeTo or the working directory when null, "~/" meaning home.
  static platform::FolderItemPtr GetRelativeFolderItem(const std::string& path,
                                                       const platform::FolderItemPtr& relativeTo);

  // Key and text layout helpers of the messages and the help text.
  static std::vector<std::string> ExpandArgs(const std::vector<std::string>& args);
  static std::string KeyWithDashes(const std::string& key);
  static std::string PadRight(const std::string& text, int32_t width, const std::string& pad);
  static std::string Repeat(const std::string& text, int32_t count);
  static void WrapLines(std::vector<std::string>& lines, int32_t width, bool reflow);
  static void WrapLinesWithIndent(std::vector<std::string>& lines, int32_t width, const std::string& indent);
  static std::string WrapTextWithIndent(const std::string& text, int32_t width, const std::string& indent);

  std::string AppDescription;
  std::string AppName;
  std::vector<std::string> Extra;
  int32_t ExtrasRequired = 0;

 private:
  // Long keys match without regard to case, like the platform's text equality.
  struct CaseBlindLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  // The value of the option under key's text, failing that under the code of key's first character.
  platform::Variant Value(const platform::Variant& key) const;
  std::string HelpEntry(const Option& option) const;

  [[noreturn]] static void RaiseInvalidKeyValueException(const std::string& key, const std::string& detail);
  [[noreturn]] static void RaiseMissingKeyException(const std::string& key);
  [[noreturn]] static void RaiseUnrecognizedKeyException(const std::string& key);

  // The key dictionary: short keys under their character code, long keys under their text.
  std::map<int32_t, std::shared_ptr<Option>> mShortKeys;
  std::map<std::string, std::shared_ptr<Option>, CaseBlindLess> mLongKeys;
  std::string mAdditionalHelpNotes;
  std::vector<std::shared_ptr<Option>> Options;
  std::vector<std::string> OriginalArgs;
};
