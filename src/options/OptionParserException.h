#pragma once

#include <string>
#include <utility>

#include "platform/RuntimeException.h"

// A faulty option definition or a rejected command line. Every raise passes error number 1; the three
// subclasses let a caller tell the failures apart.
class OptionParserException : public platform::RuntimeException {
 public:
  OptionParserException(int errorNumber, std::string message)
      : platform::RuntimeException(std::move(message), errorNumber) {}
  const char* ClassName() const noexcept override { return "OptionParserException"; }
};

TESVU_DECLARE_EXCEPTION(OptionInvalidKeyValueException, OptionParserException,
                        "OptionInvalidKeyValueException");
TESVU_DECLARE_EXCEPTION(OptionMissingKeyException, OptionParserException, "OptionMissingKeyException");
TESVU_DECLARE_EXCEPTION(OptionUnrecognizedKeyException, OptionParserException,
                        "OptionUnrecognizedKeyException");
