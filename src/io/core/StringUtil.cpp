/*
 * Cuts whitespace off the ends of a string by searching for the outermost other characters; a
 * string of whitespace alone gives an empty one.
 */
#include "io/core/StringUtil.h"

namespace qdcore::utility {

namespace {
constexpr const char* kWhitespace = " \t\n\v\f\r";
}

std::string trimLeft(const std::string& s) {
  const auto first = s.find_first_not_of(kWhitespace);
  return first == std::string::npos ? std::string{} : s.substr(first);
}

std::string trimRight(const std::string& s) {
  const auto last = s.find_last_not_of(kWhitespace);
  return last == std::string::npos ? std::string{} : s.substr(0, last + 1);
}

std::string trim(const std::string& s) { return trimLeft(trimRight(s)); }

}  // namespace qdcore::utility
