#pragma once
// End-of-file markers: words whose real value is -999999.0 in the database's
// precision. The same word ends the states of a file: a state slot whose time
// word is the marker holds no state.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace EOFHandler {

// Whether word `index` of `base` is the marker. W is d3plot::Word4 or
// d3plot::Word8.
template <class W>
inline bool isMarker(const char* base, std::int64_t index) {
  return d3plot::rawRealWord<W>(base, index) == static_cast<typename W::Real>(-999999.0);
}

// Word index of the first `limit` markers of the file, ascending (fewer when
// the file holds fewer). The scan ends at the last of them; `stop`, when
// given, is asked after every piece read.
template <class W>
std::vector<std::int64_t> positions(const std::filesystem::path& path, std::size_t limit,
                                    const d3plot::StopCheck& stop = {});

}  // namespace EOFHandler
