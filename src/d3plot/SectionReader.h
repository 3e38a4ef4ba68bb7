#pragma once
// Checked reads of whole sections of the root: a run of words is read only
// after its position and length were checked against the file, and a failure
// names the section.
#include <cstdint>
#include <string>
#include <vector>

#include "d3plot/FileAccess.h"

namespace d3plot {

// Reads `count` words of `wordSize` bytes from word `position` of `file`.
// Fails with "<where>:File '<path>' ends inside the <section> ..." unless all
// of them lie in the file; the buffer is allocated only after that check.
std::vector<char> readSectionWords(const InputFile& file, std::int64_t position, std::int64_t count,
                                   std::int64_t wordSize, const std::string& where, const char* section);

}  // namespace d3plot
