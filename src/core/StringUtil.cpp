/*
 * Trims whitespace and turns arbitrary bytes into UTF-8 text for XML. xmlCharacters asks
 * xmlSequenceLength about each non-ASCII position, which relies on utf8CharacterAt to decode and
 * validate; a length of 0 passes up that chain to mean no usable sequence starts there.
 */
#include "core/StringUtil.h"

#include <cstdint>

namespace qdcore::utility {

namespace {
constexpr const char* kWhitespace = " \t\n\v\f\r";
}

std::string trimLeft(const std::string& s) {
  const auto first = s.find_first_not_of(kWhitespace);
  // Text of whitespace alone needs its own case, since substr throws when given npos as its start.
  return first == std::string::npos ? std::string{} : s.substr(first);
}

std::string trimRight(const std::string& s) {
  const auto last = s.find_last_not_of(kWhitespace);
  return last == std::string::npos ? std::string{} : s.substr(0, last + 1);
}

std::string trim(const std::string& s) { return trimLeft(trimRight(s)); }

Utf8Character utf8CharacterAt(std::string_view s) {
  const Utf8Character none{0, 0};
  if (s.empty()) return none;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  std::uint32_t min = 0;
  std::uint32_t cp = 0;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, min = 0x80, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, min = 0x800, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, min = 0x10000, cp = lead & 0x07u;
  } else {
    return none;
  }
  if (s.size() < n) return none;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return none;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below min 0x800, and ED A0
  // 80 to the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return none;
  return {cp, n};
}

std::size_t xmlSequenceLength(std::string_view s) {
  const Utf8Character c = utf8CharacterAt(s);
  if (c.codePoint == 0xFFFE || c.codePoint == 0xFFFF) return 0;  // not XML characters
  return c.length;
}

std::string xmlCharacters(std::string_view text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        out += kReplacement;
      else
        out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = xmlSequenceLength(text.substr(i)); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Byte E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));  // the Latin-1 byte in UTF-8
      out += static_cast<char>(0x80 | (c & 0x3F));
      // Advances one byte only, so a valid sequence starting at the next byte is still found.
      ++i;
    }
  }
  return out;
}

}  // namespace qdcore::utility
