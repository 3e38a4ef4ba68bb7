#include "d3plot/EOFHandler.h"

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
  d3plot::readWordChunks(file, 0, size / W::size, W::size,
                         [&](const char* data, std::int64_t words, std::int64_t firstWord) {
                           for (std::int64_t w = 0; w < words; ++w)
                             if (isMarker<W>(data, w)) {
                               found.push_back(firstWord + w);
                               if (found.size() == limit) return false;
                             }
                           if (stop) stop();
                           return true;
                         });
  return found;
}

template std::vector<std::int64_t> positions<d3plot::Word4>(const std::filesystem::path&, std::size_t,
                                                            const d3plot::StopCheck&);
template std::vector<std::int64_t> positions<d3plot::Word8>(const std::filesystem::path&, std::size_t,
                                                            const d3plot::StopCheck&);

}  // namespace EOFHandler
