// The option parser over arbitrary argument lists: the input's NUL bytes separate the arguments (a command
// line can hold no NUL), the first being the program's own path.
//
// Two parsers take each list: the program's own and one with an option of every type, bounds, allowed and
// disallowed values, and an array option of every type. A rejected list must raise an OptionParserException
// and nothing else; an accepted one must answer every getter (or refuse a conversion with
// TypeMismatchException) and build its help text; nothing may trip a sanitizer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "app/ProgramOptions.h"
#include "options/Option.h"
#include "options/OptionParser.h"
#include "options/OptionParserException.h"
#include "platform/RuntimeException.h"

namespace {

std::unique_ptr<OptionParser> makeEveryTypeParser() {
  auto parser = std::make_unique<OptionParser>("FuzzApp", "an option of every type");
  auto add = [&parser](const char* shortKey, const char* longKey, Option::OptionType type) {
    auto option =
        std::make_shared<Option>(shortKey, longKey, std::string("the ") + longKey + " option", type);
    parser->AddOption(option);
    return option;
  };
  add("s", "string", Option::StringType)->AddDisallowedValue({"no", "never"});
  auto count = add("c", "count", Option::IntegerType);
  count->MinimumNumber = -5;
  count->MaximumNumber = 1e12;
  add("x", "ratio", Option::DoubleType);
  add("t", "when", Option::DateType)->IsValidDateRequired = true;
  add("b", "flag", Option::BooleanType);
  add("p", "path", Option::FileType)->IsReadableRequired = true;
  add("", "dir", Option::DirectoryType)->IsWriteableRequired = true;
  // An array option of every type, each with a requirement that can fail, so that the validation pass
  // meets arrays that it refuses and names them in its message.
  auto array = [&add](const char* shortKey, const char* longKey, Option::OptionType type) {
    auto option = add(shortKey, longKey, type);
    option->IsArray = true;
    return option;
  };
  array("a", "all", Option::StringType)->AddAllowedValue({"one", "two", "\xC3\xA9t\xC3\xA9"});
  auto numbers = array("n", "numbers", Option::IntegerType);
  numbers->MinimumNumber = 0;
  numbers->MaximumNumber = 5;
  array("r", "ratios", Option::DoubleType)->MaximumNumber = 1.5;
  array("w", "whens", Option::DateType)->IsValidDateRequired = true;
  array("", "flags", Option::BooleanType);
  array("f", "files", Option::FileType)->IsReadableRequired = true;
  array("", "dirs", Option::DirectoryType)->IsWriteableRequired = true;
  add("\xC3\xA9", "\xC3\xA9t\xC3\xA9", Option::StringType)->AddAllowedValue({"un", "deux", "\xC3\xA9"});
  parser->SetAdditionalHelpNotes("Notes that wrap: " + std::string(200, 'w') + " and  more\r\nlines.");
  return parser;
}

// True when the parser accepted the list.
bool parse(OptionParser& parser, const std::vector<std::string>& args, const std::vector<const char*>& keys) {
  try {
    parser.Parse(args, true);
  } catch (const OptionParserException&) {
    return false;
  }
  // Getters convert whatever the option holds; a conversion the platform refuses raises
  // TypeMismatchException.
  const auto tolerant = [](const auto& getter) {
    try {
      getter();
    } catch (const platform::TypeMismatchException&) {
    }
  };
  for (const char* key : keys) {
    tolerant([&] { parser.StringValue(key, "default"); });
    tolerant([&] { parser.BooleanValue(key, false); });
    tolerant([&] { parser.IntegerValue(key, 7); });
    tolerant([&] { parser.DoubleValue(key, 0.5); });
    tolerant([&] { parser.DateValue(key, platform::Date()); });
    tolerant([&] { parser.FileValue(key, nullptr); });
    tolerant([&] { parser.ArrayValue(key); });
  }
  parser.HelpRequested();
  FUZZ_CHECK(!parser.HelpText("Help").empty(), "an empty help text");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"/usr/bin/tesvu5extract"};
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t nul = input.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? input.size() : nul;
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }

  auto program = MakeProgramOptionParser();
  if (parse(*program, args,
            {"deployment", "d", "ignore", "loglevel", "version", "files", "nosql", "sql", "h"}) &&
      !program->HelpRequested()) {
    // The run reads the deployment without looking: an accepted command line must hold it.
    FUZZ_CHECK(program->OptionValue("deployment")->WasSet, "accepted without the required deployment");
  }

  auto every = makeEveryTypeParser();
  parse(*every, args,
        {"string", "count", "c", "ratio", "when", "flag", "path", "dir", "all", "numbers", "ratios", "whens",
         "flags", "files", "dirs", "\xC3\xA9", "missing", ""});
  return 0;
}
