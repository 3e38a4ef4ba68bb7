#include "d3plot/EOFHandler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace EOFHandler {

namespace {

const std::string kClass = "EOFHandler::";

// Bytes read at a time; a multiple of both word sizes.
constexpr std::int64_t kChunkBytes = std::int64_t{64} << 20;
}  // namespace

template <class W>
std::vector<std::int64_t> positions(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path))
    throw std::runtime_error(kClass + "positions:File '" + path.string() + "' does not exist!");
  const d3plot::InputFile file(path);
  const std::int64_t size = file.size();
  if (size % W::size != 0)
    throw std::runtime_error(kClass + "positions:Inconsistent filesize.Not divisible by word size!");

  const auto marker = static_cast<typename W::Real>(-999999.0);
  std::vector<std::int64_t> found;
  std::vector<char> chunk(static_cast<std::size_t>(std::min(size, kChunkBytes)));
  for (std::int64_t from = 0; from < size; from += kChunkBytes) {
    const std::int64_t bytes = std::min(kChunkBytes, size - from);
    file.read(from, bytes, chunk.data());
    const std::int64_t firstWord = from / W::size;
    for (std::int64_t w = 0; w < bytes / W::size; ++w)
      if (d3plot::rawRealWord<W>(chunk.data(), w) == marker) found.push_back(firstWord + w);
  }
  return found;
}

template std::vector<std::int64_t> positions<d3plot::Word4>(const std::filesystem::path&);
template std::vector<std::int64_t> positions<d3plot::Word8>(const std::filesystem::path&);

}  // namespace EOFHandler
