#pragma once
// Checks that a call throws std::runtime_error with exactly the given text.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

template <class F>
void expectRuntimeError(F&& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}
