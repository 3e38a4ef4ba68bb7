/*
 * Reads a range of bytes from a file by way of readFileRange.
 */
#include "d3plot/ParserBase.h"

#include "d3plot/FileAccess.h"

namespace d3plot {

std::vector<char> ParserBase::readBytes_(const std::filesystem::path& path, std::int64_t from, std::int64_t count) {
  return readFileRange(path, from, count);
}

}  // namespace d3plot
