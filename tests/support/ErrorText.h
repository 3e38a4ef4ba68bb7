#pragma once
// The text of the exception that `f` throws, or "no error".
#include <exception>
#include <string>

namespace testsupport {

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace testsupport
