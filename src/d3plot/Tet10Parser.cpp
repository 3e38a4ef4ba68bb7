#include "d3plot/Tet10Parser.h"

#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/FileAccess.h"
#include "d3plot/GeometryDecode.h"
#include "d3plot/Header.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Words.h"

namespace d3plot {

Tet10Parser::Tet10Parser(const std::filesystem::path& root, const AddressHandler& addressHandler,
                         const NARBSData* narbs)
    : ParserBase(addressHandler.wordSize()) {
  initialize_(root, addressHandler, narbs);
}

void Tet10Parser::initialize_(const std::filesystem::path& root, const AddressHandler& addressHandler,
                              const NARBSData* narbs) {
  const char* where = "d3plot::Tet10Parser::initialize_";
  const InputFile file(root);
  std::int64_t start = addCounts(addressHandler.offsetGridSection(root), addressHandler.sizeGridSection(), where);
  if (narbs) start = addCounts(start, narbs->size(), where);
  // sizeConnectivityNEL8 has checked |NEL8| on the way.
  const std::int64_t count = mulCounts(NEL8(addressHandler.header()), 2, where);
  const std::vector<char> bytes =
      readSectionWords(file, start, count, wordSize_, where, detail::kTet10ExtraNodes.section);
  withWordSize(wordSize_, [&](auto word) { extraNodes_ = detail::decodeInts<decltype(word)>(bytes.data(), count); });
  detail::checkNodeNumbers(extraNodes_, detail::kTet10ExtraNodes, NUMNP(addressHandler.header()), where);
}

}  // namespace d3plot
