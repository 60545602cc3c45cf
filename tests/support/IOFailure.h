#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/RuntimeException.h"

namespace testsupport {

// The platform's IOException that fn raises, for the test to check its errno and reason. A call that
// raises none fails the test; the answer then holds ErrorNumber -1, which no check expects.
inline platform::IOException IOFailureOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const platform::IOException& e) {
    return e;
  }
  ADD_FAILURE() << "no IOException";
  return platform::IOException(-1, "");
}

}  // namespace testsupport
