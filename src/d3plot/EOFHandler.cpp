#include "d3plot/EOFHandler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace EOFHandler {

namespace {

const std::string kClass = "EOFHandler::";

}  // namespace

template <class W>
std::vector<std::int64_t> positions(const std::filesystem::path& path, std::size_t limit,
                                    const d3plot::StopCheck& stop) {
  if (!std::filesystem::exists(path))
    throw std::runtime_error(kClass + "positions:File '" + path.string() + "' does not exist!");
  const d3plot::InputFile file(path);
  const std::int64_t size = file.size();
  if (size % W::size != 0)
    throw std::runtime_error(kClass + "positions:Inconsistent filesize.Not divisible by word size!");

  std::vector<std::int64_t> found;
  if (limit == 0) return found;
  // Holes read as zeros, which are no markers: the scan passes over them unread.
  const std::int64_t words = size / W::size;
  std::vector<char> chunk;
  for (std::int64_t first = 0; first < words;) {
    first = std::max(first, file.dataStart(first * W::size) / W::size);
    if (first >= words) break;
    const std::int64_t n = std::min(d3plot::kWordChunkBytes / W::size, words - first);
    chunk.resize(static_cast<std::size_t>(n * W::size));
    file.read(first * W::size, n * W::size, chunk.data());
    for (std::int64_t w = 0; w < n; ++w)
      if (isMarker<W>(chunk.data(), w)) {
        found.push_back(first + w);
        if (found.size() == limit) return found;
      }
    first += n;
    if (stop) stop();
  }
  return found;
}

template std::vector<std::int64_t> positions<d3plot::Word4>(const std::filesystem::path&, std::size_t,
                                                            const d3plot::StopCheck&);
template std::vector<std::int64_t> positions<d3plot::Word8>(const std::filesystem::path&, std::size_t,
                                                            const d3plot::StopCheck&);

}  // namespace EOFHandler
