/*
 * Turns arbitrary bytes into text that can stand in an XML attribute or element. Plain text is
 * copied after one scan; anything else is rebuilt from left to right, one ASCII byte, stray byte
 * or whole UTF-8 sequence at a time.
 */
#include "io/xdmf/XmlText.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/StringUtil.h"

namespace korvelqd::io::xdmf {

std::string xmlEscaped(std::string_view text) {
  // Most text is plain printable ASCII and stays as it is.
  const auto plain = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  };
  if (std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
          if (c < 0x20)
            out += "&#xFFFD;";
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = qdcore::utility::xmlSequenceLength(text.substr(i));
    if (n == 0) {
      // An unsigned char is formatted as a number, so byte 0xE9 becomes a reference to 233, the
      // same character in Latin-1 and Unicode.
      out += fmt::format("&#{};", c);  // a Latin-1 byte
      ++i;
    } else {
      out.append(text.substr(i, n));
      // Skips the whole sequence, so its continuation bytes are not examined singly.
      i += n;
    }
  }
  return out;
}

}  // namespace korvelqd::io::xdmf
