/*
 * Turns an argument list into option values and extras. ExpandArgs splits clusters of short keys,
 * then Parse finds each key through OptionValue in the two key maps that AddOption fills, takes
 * the value from after "=" or from the next argument, and hands it to the option's HandleValue.
 * After the loop, unless help was asked for, Parse checks the number of extras and each option's
 * validity, raising the matching exception. Options must be added before Parse, because lookups
 * only see registered keys. The getters read the stored values afterwards and fall back to their
 * default in cases that differ from getter to getter.
 */
#include "options/OptionParser.h"

#include <algorithm>
#include <utility>

#include "options/OptionParserException.h"
#include "platform/Console.h"
#include "platform/Text.h"
#include "platform/Utf8Text.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The file name of the running program, from its first argument.
std::string ExecutableName() {
  const auto& args = platform::System::Arguments();
  if (!args.empty()) {
    const std::string& path = args.front();
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty()) return name;
  }
  // This name is used when there are no arguments or the first argument ends in '/'. Example:
  // "/usr/bin/tool" gives "tool".
  return "tesvu5extract";
}

// Splits text at the first "=" found from its second character on: the text before it, and what follows.
// Without such an "=" the whole text is the first part and nothing was split off.
struct EqualsSplit {
  std::string before;
  std::string after;
  bool split = false;
};

EqualsSplit SplitAtEquals(const std::string& text) {
  if (text.empty()) return {};
  // "=" is a single byte that never occurs inside a multi-byte character, so a byte search is exact.
  const std::size_t equals = text.find('=', utf8::NextCharacter(text, 0));
  if (equals == std::string::npos) return {text, "", false};
  return {text.substr(0, equals), text.substr(equals + 1), true};
}

}  // namespace

bool OptionParser::CaseBlindLess::operator()(const std::string& a, const std::string& b) const {
  return platform::CompareNoCase(a, b) < 0;
}

OptionParser::OptionParser(const std::string& appName, const std::string& appDescription)
    : AppDescription(appDescription), AppName(appName.empty() ? ExecutableName() : appName) {
  // Registered here, the help option comes first in Options and in the help text; Parse maps "-?"
  // onto its short key.
  AddOption(std::make_shared<Option>("h", "help", "Show help", Option::BooleanType));
}

void OptionParser::AddOption(const std::shared_ptr<Option>& option) {
  const std::string& shortKey = option->ShortKey;
  const std::string& longKey = option->LongKey;
  // All three checks run before either map changes, so a rejected option leaves the parser as it
  // was. Short keys are stored under the code of their first character.
  if (!shortKey.empty() && mShortKeys.count(utf8::FirstCode(shortKey)) != 0) {
    throw OptionParserException(1, "You can't add the same short key more than once: " + shortKey);
  }
  if (!longKey.empty() && mLongKeys.count(longKey) != 0) {
    throw OptionParserException(1, "You can't add the same long key more than once: " + longKey);
  }
  if (shortKey == "?") {
    throw OptionParserException(
        1, "You can't add the key \"?\" This means \"help\" and has already been added for you");
  }
  Options.push_back(option);
  if (!shortKey.empty()) mShortKeys[utf8::FirstCode(shortKey)] = option;
  if (!longKey.empty()) mLongKeys[longKey] = option;
}

std::shared_ptr<Option> OptionParser::OptionValue(const std::string& key) const {
  // Long keys are tried first, without regard to case. Only a key of exactly one character falls
  // back to the short keys, so "hx" never finds short key "h".
  if (auto found = mLongKeys.find(key); found != mLongKeys.end()) return found->second;
  if (utf8::Length(key) == 1) {
    if (auto found = mShortKeys.find(utf8::FirstCode(key)); found != mShortKeys.end()) return found->second;
  }
  return nullptr;
}

bool OptionParser::HelpRequested() const {
  const auto help = OptionValue("help");
  return help != nullptr && help->WasSet;
}

std::string OptionParser::KeyWithDashes(const std::string& key) {
  std::string trimmed = platform::Trim(key);
  // Example: "v" gives "-v" and "verbose" gives "--verbose"; an empty key, or one that already
  // starts with a dash, comes back trimmed but otherwise as is.
  if (trimmed.empty() || trimmed.front() == '-') return trimmed;
  return (utf8::Length(trimmed) == 1 ? "-" : "--") + trimmed;
}

void OptionParser::RaiseInvalidKeyValueException(const std::string& key, const std::string& detail) {
  throw OptionInvalidKeyValueException(1, "Invalid key value: " + KeyWithDashes(key) + " (" + detail + ")");
}

void OptionParser::RaiseMissingKeyException(const std::string& key) {
  throw OptionMissingKeyException(1, "Missing option: " + KeyWithDashes(key));
}

void OptionParser::RaiseUnrecognizedKeyException(const std::string& key) {
  throw OptionUnrecognizedKeyException(1, "Unrecognized key: " + KeyWithDashes(key));
}

std::vector<std::string> OptionParser::ExpandArgs(const std::vector<std::string>& args) {
  std::vector<std::string> expanded;
  expanded.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything from "--" on is copied untouched, so Parse sees the marker and takes the rest as
    // extras.
    if (arg == "--") {
      expanded.insert(expanded.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // Long keys, non-options and entries of at most two characters, such as "-a" or "-", pass
    // through unchanged.
    if (StartsWith(arg, "--") || !StartsWith(arg, "-") || utf8::Length(arg) <= 2) {
      expanded.push_back(arg);
      continue;
    }
    // A cluster of short keys: -abc=5 gives -a -b -c=5.
    const EqualsSplit body = SplitAtEquals(arg.substr(1));
    // Only the last key of a cluster gets the "=" value. A non-boolean key before it takes the
    // following cluster member as its value in Parse: with a string option a, "-ab" gives a the
    // value "-b".
    const std::string tail = body.split ? "=" + body.after : "";
    const auto starts = utf8::CharacterStarts(body.before);
    const std::size_t characters = starts.size() - 1;
    for (std::size_t c = 0; c < characters; ++c) {
      std::string entry = "-" + body.before.substr(starts[c], starts[c + 1] - starts[c]);
      if (c + 1 == characters) entry += tail;
      expanded.push_back(std::move(entry));
    }
  }
  return expanded;
}

void OptionParser::Parse(const std::vector<std::string>& args, bool skipFirst) {
  OriginalArgs = args;
  const std::vector<std::string> entries = ExpandArgs(args);

  bool optionsEnded = false;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // skipFirst drops the first expanded entry, which is usually the program's path.
    if (index == 0 && skipFirst) continue;
    std::string entry = entries[index];
    if (optionsEnded) {
      Extra.push_back(entry);
      continue;
    }
    if (entry.empty()) continue;
    if (entry == "--") {
      optionsEnded = true;
      continue;
    }
    // Any text after "-?" is kept, so "-?=yes" becomes "-h=yes".
    if (StartsWith(entry, "-?")) entry = "-h" + entry.substr(2);

    std::string key;
    if (StartsWith(entry, "--")) {
      key = entry.substr(2);
    } else if (StartsWith(entry, "-")) {
      key = entry.substr(1);
    } else {
      Extra.push_back(entry);
      continue;
    }

    const EqualsSplit keyAndValue = SplitAtEquals(key);
    key = keyAndValue.before;
    std::string value = keyAndValue.after;
    // supplied separates "--name=", which passes an empty value to HandleValue, from "--name",
    // which takes the next entry.
    const bool supplied = keyAndValue.split;

    std::shared_ptr<Option> option = OptionValue(key);
    if (option == nullptr) {
      // The "no-" prefix is matched without regard to case and works only for boolean options.
      // "--no-verbose" stores "No" in verbose, even when "=yes" follows it. The key named in the
      // exception is the one as typed for a plain unknown key, and the stripped key otherwise.
      if (!platform::EqualsNoCase(utf8::Mid(key, 0, 3), "no-")) RaiseUnrecognizedKeyException(key);
      key = utf8::Mid(key, 3);
      option = OptionValue(key);
      if (option == nullptr || option->Type != Option::BooleanType) RaiseUnrecognizedKeyException(key);
      value = "No";
    }

    // A boolean without a value means "Yes". Other types take the next entry, even one that starts
    // with a dash; once help has been set, a missing value stays empty instead of raising.
    if (value.empty() && !supplied) {
      if (option->Type == Option::BooleanType) {
        value = "Yes";
      } else if (!HelpRequested()) {
        if (index + 1 >= entries.size()) RaiseInvalidKeyValueException(key, "key value is missing");
        ++index;
        value = entries[index];
      }
    }

    option->HandleValue(value);
  }

  // When help was asked for, the extras, required and validity checks are skipped, so -h works on
  // an otherwise incomplete command line.
  if (HelpRequested()) return;

  if (ExtrasRequired > 0 && Extra.size() < static_cast<std::size_t>(ExtrasRequired)) {
    throw OptionParserException(1, "Insufficient extras specified");
  }
  for (const auto& option : Options) {
    if (option->IsValid()) continue;
    const std::string& name = option->LongKey.empty() ? option->ShortKey : option->LongKey;
    // A required option left nil is reported as missing; any other invalid option is reported with
    // its value's text. Only the first failing option, in adding order, raises.
    if (option->IsRequired && option->Value.IsNil()) RaiseMissingKeyException(name);
    RaiseInvalidKeyValueException(name, "key value is invalid '" + option->Value.ToText() + "'");
  }
}

platform::FolderItemPtr OptionParser::GetRelativeFolderItem(const std::string& path,
                                                            const platform::FolderItemPtr& relativeTo) {
  std::string text = path;
  if (StartsWith(text, "~/")) {
    // Keep the "/" after the tilde: ~/data becomes <home>/data. Without a home folder the tilde is an
    // ordinary character.
    if (const auto home = platform::SpecialFolder::UserHome()) text = home->NativePath() + text.substr(1);
  }
  if (StartsWith(text, "/")) return platform::FolderItem::Make(text, platform::FolderItem::PathPOSIX);

  const platform::FolderItemPtr base =
      relativeTo != nullptr ? relativeTo : platform::SpecialFolder::CurrentWorkingDirectory();
  // Example: base /home/u and text "../x/./y" join to /home/u/../x/./y, which the loop reduces to
  // /home/x/y. With no base the path resolves from the root.
  const std::string joined = (base != nullptr ? base->NativePath() : std::string()) + "/" + text;

  // ".." climbs one retained part and never above the root.
  std::vector<std::string> retained;
  for (auto& part : platform::Split(joined, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!retained.empty()) retained.pop_back();
      continue;
    }
    retained.push_back(std::move(part));
  }
  // The result is always an absolute POSIX path; an empty list of parts gives "/".
  return platform::FolderItem::Make("/" + platform::Join(retained, "/"), platform::FolderItem::PathPOSIX);
}

platform::Variant OptionParser::Value(const platform::Variant& key) const {
  const std::string text = key.ToText();
  if (text.empty()) return {};
  // Unlike OptionValue, the short-key lookup here takes the first character of a text of any
  // length, so "hx" finds the option of short key "h".
  if (auto found = mLongKeys.find(text); found != mLongKeys.end()) return found->second->Value;
  if (auto found = mShortKeys.find(utf8::FirstCode(text)); found != mShortKeys.end())
    return found->second->Value;
  return {};
}

std::string OptionParser::StringValue(const platform::Variant& key, const std::string& defaultValue) const {
  const auto option = OptionValue(key.ToText());
  // The default is returned for an unknown key, an unset option or a nil value.
  if (option == nullptr || !option->WasSet || option->Value.IsNil()) return defaultValue;
  return option->Value.ToText();
}

bool OptionParser::BooleanValue(const platform::Variant& key, bool defaultValue) const {
  const auto option = OptionValue(key.ToText());
  // Only WasSet is checked, and the value of a set option is converted as it stands.
  if (option == nullptr || !option->WasSet) return defaultValue;
  return option->Value.ToBoolean();
}

int32_t OptionParser::IntegerValue(const platform::Variant& key, int32_t defaultValue) const {
  const platform::Variant value = Value(key);
  // These getters go through Value and ignore WasSet: they return the default only for an unknown
  // key or a nil value.
  return value.IsNil() ? defaultValue : value.ToInt32();
}

double OptionParser::DoubleValue(const platform::Variant& key, double defaultValue) const {
  const platform::Variant value = Value(key);
  return value.IsNil() ? defaultValue : value.ToDouble();
}

platform::Date OptionParser::DateValue(const platform::Variant& key,
                                       const platform::Date& defaultValue) const {
  const platform::Variant value = Value(key);
  return value.IsNil() ? defaultValue : value.ToDate();
}

platform::FolderItemPtr OptionParser::FileValue(const platform::Variant& key,
                                                const platform::FolderItemPtr& defaultValue) const {
  const platform::Variant value = Value(key);
  return value.IsNil() ? defaultValue : value.ToFolderItem();
}

platform::VariantArray OptionParser::ArrayValue(const platform::Variant& key) const {
  const auto option = OptionValue(key.ToText());
  if (option == nullptr) return {};
  // When ToArray gives null, an empty list comes back.
  const auto array = option->Value.ToArray();
  return array != nullptr ? *array : platform::VariantArray{};
}
