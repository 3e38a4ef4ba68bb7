#pragma once
// Whitespace trimming. Whitespace is what the C locale's isspace accepts:
// blank, tab, line feed, vertical tab, form feed, carriage return (not NUL).
#include <string>

namespace qdcore::utility {

std::string trimLeft(const std::string& s);
std::string trimRight(const std::string& s);
std::string trim(const std::string& s);

}  // namespace qdcore::utility
