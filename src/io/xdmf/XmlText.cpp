#include "io/xdmf/XmlText.h"

#include <fmt/format.h>

#include "core/StringUtil.h"

namespace korvelqd::io::xdmf {

std::string xmlEscaped(std::string_view text) {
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
      out += fmt::format("&#{};", c);  // a Latin-1 byte
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace korvelqd::io::xdmf
