#pragma once
// What `operator<<` writes for `value`.
#include <sstream>
#include <string>

namespace testsupport {

template <class T>
std::string printed(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

}  // namespace testsupport
