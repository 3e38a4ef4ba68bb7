#pragma once
// End-of-file markers: words whose real value is -999999.0 in the database's
// precision.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace EOFHandler {

// Word index of every marker of the file, ascending. W is d3plot::Word4 or
// d3plot::Word8.
template <class W>
std::vector<std::int64_t> positions(const std::filesystem::path& path);

}  // namespace EOFHandler
