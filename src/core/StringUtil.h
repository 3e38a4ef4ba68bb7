#pragma once
// Whitespace trimming and the characters of a text as XML carries them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdcore::utility {

// Whitespace is what the C locale's isspace accepts: blank, tab, line feed,
// vertical tab, form feed, carriage return (not NUL).
std::string trimLeft(const std::string& s);
std::string trimRight(const std::string& s);
std::string trim(const std::string& s);

// A character of UTF-8 text: its code point and the bytes of its sequence.
struct Utf8Character {
  std::uint32_t codePoint;
  std::size_t length;
};
// The character whose valid UTF-8 sequence `s` begins with, at or above
// U+0080 (no surrogate, none past U+10FFFF, no overlong form); a length of 0
// where `s` begins with none.
Utf8Character utf8CharacterAt(std::string_view s);

// Length of the UTF-8 sequence at the start of `s` when it is valid and
// encodes a character that XML allows at or above U+0080; 0 otherwise.
std::size_t xmlSequenceLength(std::string_view s);

// The UTF-8 text that an XML reader reads back from `text` written as XML
// text: valid UTF-8 stays, bytes that are not part of it are taken as
// Latin-1, and control characters other than tab, line feed and carriage
// return become U+FFFD. Valid UTF-8 without such control characters is
// returned unchanged.
std::string xmlCharacters(std::string_view text);

}  // namespace qdcore::utility
