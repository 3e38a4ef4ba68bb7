#pragma once
// Texts of refusals: the reader's own text, then what the database holds that
// is not read, in plain words.
#include <cstdint>
#include <string>

namespace d3plot {

// "<text> <what> (<word> = <value>) are not supported"; a text that does not
// end a sentence gets a full stop first.
inline std::string unsupported(const std::string& text, const std::string& what, const char* word,
                               std::int64_t value) {
  const bool ended = !text.empty() && (text.back() == '.' || text.back() == '!');
  return text + (ended ? " " : ". ") + what + " (" + word + " = " + std::to_string(value) +
         ") are not supported";
}

}  // namespace d3plot
