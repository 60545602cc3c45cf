/*
 * Runs 10000 generated argument lists through a parser built from the program's own options plus
 * several typed options, and requires that every Parse either returns or throws an
 * OptionParserException. Any other std::exception fails the test and shows the arguments that
 * caused it. The parser is rebuilt for each run, with settings that change with the run number, so
 * one generator stream meets several parser configurations. Counting both outcomes shows that the
 * lists reach both the accepting and the rejecting paths.
 */
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"
#include "options/Option.h"
#include "options/OptionParser.h"
#include "options/OptionParserException.h"

namespace {

using Strings = std::vector<std::string>;

// Builds argument lists from the pieces that steer the parser: dashes, "=", "no-", "?", the keys it knows,
// empty entries, multi-byte and stray bytes, and very long keys. Command-line arguments can hold no NUL
// byte, so none is generated.
class ArgumentGenerator {
 public:
  // A fixed seed gives the same lists on every run, so a failing list can be reproduced.
  explicit ArgumentGenerator(uint32_t seed) : random_(seed) {}

  Strings List() {
    Strings args;
    // A count of zero gives an empty list, which still goes through Parse.
    const int count = Pick(0, 8);
    for (int i = 0; i < count; ++i) args.push_back(Argument());
    return args;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string Piece() {
    static const Strings pieces = {
        "-",          "--",       "=",     "no-",  "NO-",   "?",        "d",
        "f",          "l",        "h",     "i",    "v",     "n",        "c",
        "a",          "t",        "p",     "help", "files", "sql",      "nosql",
        "deployment", "loglevel", "count", "when", "path",  "all",      "INFO",
        "x",          "10",       "2.5",   " ",    "\t",    "\xC3\xA9", "\xE2\x82\xAC",
        "\xFF",       "\xC3",     "~/",    "/",    "..",    ".",        "2024-01-02",
        "\n"};
    // About one piece in 41 is a run of 100 to 10000 copies of one of 'k', 'x', '-' or '=', which
    // yields very long keys, dashes or values.
    if (Pick(0, 40) == 0) return std::string(static_cast<std::size_t>(Pick(100, 10000)), "kx-="[Pick(0, 3)]);
    // About one remaining piece in 7 is a single byte from 1 to 255; starting at 1 keeps NUL out.
    if (Pick(0, 6) == 0) return std::string(1, static_cast<char>(Pick(1, 255)));
    return pieces[static_cast<std::size_t>(Pick(0, static_cast<int>(pieces.size()) - 1))];
  }

  std::string Argument() {
    // One argument in ten is empty, so empty entries appear between the others.
    if (Pick(0, 9) == 0) return "";
    std::string arg;
    const int pieces = Pick(1, 5);
    for (int i = 0; i < pieces; ++i) arg += Piece();
    return arg;
  }

  std::mt19937 random_;
};

// Settings follow the run number: deployment is required on even runs, path must be readable every
// fifth run, and ExtrasRequired cycles through 0, 1 and 2, e.g. run 15 gives not required,
// readable, 0 extras.
std::shared_ptr<OptionParser> MakeFuzzParser(int variant) {
  auto parser = MakeProgramOptionParser();
  parser->OptionValue("deployment")->IsRequired = variant % 2 == 0;
  auto count = std::make_shared<Option>("c", "count", "", Option::IntegerType);
  count->MinimumNumber = 1;
  count->MaximumNumber = 10;
  parser->AddOption(count);
  auto when = std::make_shared<Option>("t", "when", "", Option::DateType);
  when->IsValidDateRequired = true;
  parser->AddOption(when);
  auto path = std::make_shared<Option>("p", "path", "", Option::FileType);
  path->IsReadableRequired = variant % 5 == 0;
  parser->AddOption(path);
  auto all = std::make_shared<Option>("a", "all", "", Option::DoubleType);
  all->IsArray = true;
  all->MaximumNumber = 5;
  parser->AddOption(all);
  auto name = std::make_shared<Option>("", "name", "", Option::StringType);
  name->AddDisallowedValue({"x", ""});
  parser->AddOption(name);
  parser->ExtrasRequired = variant % 3;
  return parser;
}

TEST(OptionParserFuzzTest, AnyArgumentListReturnsOrRaisesAnOptionException) {
  ArgumentGenerator generator(20240229u);
  int accepted = 0;
  int rejected = 0;
  for (int run = 0; run < 10000; ++run) {
    const Strings args = generator.List();
    auto parser = MakeFuzzParser(run);
    try {
      // The second argument is false on every fourth run, so both forms of the call are exercised.
      parser->Parse(args, run % 4 != 0);
      ++accepted;
    } catch (const OptionParserException&) {
      ++rejected;
    } catch (const std::exception& e) {
      std::string shown;
      for (const auto& arg : args) shown += "[" + arg.substr(0, 40) + "]";
      // FAIL returns from the test body, so the first unexpected exception ends the loop; each
      // argument is cut to 40 characters so that a 10000-byte key stays readable.
      FAIL() << "unexpected exception " << e.what() << " for " << shown;
    }
  }
  // Both outcomes must have been reached, or the generator exercises too little.
  EXPECT_GT(accepted, 100);
  // With 10000 runs, a floor of 100 on each side catches a generator that almost always produces
  // lists of only one kind.
  EXPECT_GT(rejected, 100);
}

}  // namespace
