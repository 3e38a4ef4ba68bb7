/*
 * Turns a run of words into a byte range and refuses runs that leave the file.
 */
#include "d3plot/SectionReader.h"

#include <stdexcept>

#include "d3plot/Counts.h"

namespace d3plot {

std::vector<char> readSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                                   std::int64_t wordSize, const std::string& where, const char* section) {
  requireCount(position, "position", where);
  requireCount(count, "word count", where);
  // Rounds down, so a trailing partial word does not count: 4003 bytes of 4-byte words give 1000.
  const std::int64_t fileWords = file.size() / wordSize;
  // Written without position + count, which could overflow. A count of 0 exactly at the end
  // passes.
  if (position > fileWords || count > fileWords - position)
    throw std::runtime_error(where + ":File '" + file.path().string() + "' ends inside the " + section + " (" +
                             std::to_string(count) + " words from word " + std::to_string(position) +
                             " needed, the file has " + std::to_string(fileWords) + " words)");
  return file.read(position * wordSize, count * wordSize);
}

}  // namespace d3plot
