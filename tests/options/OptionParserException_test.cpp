/*
 * Checks that each exception class of the option parser can be caught as OptionParserException and
 * as platform::RuntimeException. Each keeps the error number and message it was built with and
 * reports its own class through ClassName.
 */
#include "options/OptionParserException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct ThrowCase {
  std::string className;
  std::function<void()> raise;
};

// Each case throws from a lambda so that one loop can check every class; ADD_FAILURE runs only if
// the lambda returns without throwing.
TEST(OptionParserExceptionTest, EveryClassIsCaughtAsTheBaseWithItsNumberAndMessage) {
  const std::vector<ThrowCase> cases = {
      {"OptionParserException", [] { throw OptionParserException(1, "base"); }},
      {"OptionInvalidKeyValueException", [] { throw OptionInvalidKeyValueException(1, "base"); }},
      {"OptionMissingKeyException", [] { throw OptionMissingKeyException(1, "base"); }},
      {"OptionUnrecognizedKeyException", [] { throw OptionUnrecognizedKeyException(1, "base"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const OptionParserException& e) {
      EXPECT_STREQ(c.className.c_str(), e.ClassName());
      EXPECT_EQ(1, e.ErrorNumber);
      EXPECT_EQ("base", e.Message);
      EXPECT_STREQ("base", e.what());
    }
  }
}

TEST(OptionParserExceptionTest, IsAPlatformRuntimeException) {
  try {
    throw OptionMissingKeyException(1, "Missing option: -x");
  } catch (const platform::RuntimeException& e) {
    EXPECT_STREQ("OptionMissingKeyException", e.ClassName());
    EXPECT_EQ("Missing option: -x", e.Message);
  }
}

}  // namespace
