#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

// Base of every exception the program raises. Handlers catch by class; the top-level handler prints
// ClassName() and Message.
class RuntimeException : public std::exception {
 public:
  explicit RuntimeException(std::string message = {}, int errorNumber = 0, std::string reason = {})
      : Message(std::move(message)), ErrorNumber(errorNumber), Reason(std::move(reason)) {}

  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const noexcept { return "RuntimeException"; }

  std::string Message;
  int ErrorNumber = 0;
  std::string Reason;
};

}  // namespace platform

// Declares an exception class that adds nothing but its name.
#define TESVU_DECLARE_EXCEPTION(Name, Base, Text)                    \
  class Name : public Base {                                         \
    using BaseType = Base;                                           \
                                                                     \
   public:                                                           \
    using BaseType::BaseType;                                        \
    const char* ClassName() const noexcept override { return Text; } \
  }

namespace platform {

// The system's text for an errno value.
std::string SystemText(int errnoValue);

// A failed system call: ErrorNumber is errno, Message the system's text for it, Reason what failed.
class IOException : public RuntimeException {
 public:
  IOException(int errnoValue, std::string reason);
  const char* ClassName() const noexcept override { return "IOException"; }
};

TESVU_DECLARE_EXCEPTION(UnsupportedFormatException, RuntimeException, "UnsupportedFormatException");
TESVU_DECLARE_EXCEPTION(JSONException, RuntimeException, "JSONException");
TESVU_DECLARE_EXCEPTION(TypeMismatchException, RuntimeException, "TypeMismatchException");

}  // namespace platform
