#include "platform/RuntimeException.h"

#include <cstring>

namespace platform {

namespace {

// strerror_r comes in two flavours; both overloads let either one compile.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}

}  // namespace

std::string SystemText(int errnoValue) {
  char buffer[256] = {};
  return ErrorText(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
}

IOException::IOException(int errnoValue, std::string reason)
    : RuntimeException(SystemText(errnoValue), errnoValue, std::move(reason)) {}

}  // namespace platform
