#pragma once
// Text for XML attribute values and element content.
#include <string>
#include <string_view>

namespace korvelqd::io::xdmf {

// `text` with the markup characters & < > " ' and tab, line feed and carriage
// return written as references. Bytes that are not valid UTF-8 are taken as
// Latin-1 and written as character references; other control characters,
// which XML cannot carry, become U+FFFD. An XML reader reads the result back
// as qdcore::utility::xmlCharacters(text).
std::string xmlEscaped(std::string_view text);

}  // namespace korvelqd::io::xdmf
