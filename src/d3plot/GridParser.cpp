/*
 * Loads the node coordinates and the four connectivity blocks of the root while the object is
 * constructed. initialize_ selects the word type, reads the coordinates and then hands the
 * position just behind them to the connectivity reader. Both go through readSection, and
 * connectivity records are also checked against the node count. The blocks have no positions of
 * their own: each starts where the one before it ended, so the order of reading matters.
 */
#include "d3plot/GridParser.h"

#include <stdexcept>
#include <string>

#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GeometryDecode.h"
#include "d3plot/Header.h"
#include "d3plot/Words.h"

namespace {

const std::string kClass = "GridParser::";

// `count` words from word `position` of the root, decoded piece by piece by
// append(data, words, out) into one array allocated once, after the words
// were checked against the file.
template <class T, class Append>
std::vector<T> readSection(const d3plot::InputFile& root, std::int64_t position, std::int64_t count,
                           std::int64_t wordSize, const std::string& where, const char* section,
                           Append append) {
  // Must come before reserve: a count too large for the file then fails here instead of asking for
  // that much memory.
  d3plot::requireSectionWords(root, position, count, wordSize, where, section);
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(count));
  // Appending only at the end means the pieces have to arrive in file order. The third argument of
  // the callback is not needed.
  const auto piece = [&](const char* data, std::int64_t words, std::int64_t) { append(data, words, out); };
  d3plot::readWordChunks(root, position, count, wordSize, piece);
  return out;
}

}  // namespace

GridParser::GridParser(const FileHandler& fileHandler, const AddressHandler& addressHandler)
    : ParserBase(addressHandler.wordSize()), dim_(d3plot::dim(addressHandler.header())) {
  initialize_(fileHandler, addressHandler);
}

// Derives the count from the array itself. readCoordinates_ accepts only NDIM 4, for which dim
// gives 3, so 12 stored values mean 4 nodes.
std::int64_t GridParser::numAllNodes() const {
  const auto n = static_cast<std::int64_t>(coordinates_.size());
  if (n % dim_ != 0) throw std::runtime_error(kClass + "numAllNodes:Inconsistent size detected!");
  return n / dim_;
}

void GridParser::initialize_(const FileHandler& fileHandler, const AddressHandler& addressHandler) {
  const d3plot::InputFile root(fileHandler.root());
  const std::int64_t start = addressHandler.offsetGridSection(fileHandler.root());
  const std::int64_t count = addressHandler.sizeCoordinates();
  d3plot::withWordSize(wordSize_, [&](auto word) {
    using W = decltype(word);
    readCoordinates_<W>(root, addressHandler.header(), start, count);
    // With start 100 and 30 coordinate words, the first connectivity block begins at word 130.
    readConnectivities_<W>(root, addressHandler, d3plot::addCounts(start, count, kClass + "initialize_"));
  });
}

template <class W>
void GridParser::readCoordinates_(const d3plot::InputFile& root, const d3plot::Header& header, std::int64_t start,
                                  std::int64_t count) {
  const std::string where = kClass + "readCoordinates_";
  // Runs before anything is read, so an unavailable NDIM also stops the connectivity from being
  // read at a wrong position.
  if (header.NDIM != 4)
    throw std::runtime_error(where + ": NDIM = " + std::to_string(header.NDIM) + " is not available");
  coordinates_ = readSection<double>(root, start, count, W::size, where, "node coordinates",
                                     d3plot::detail::appendReals<W>);
}

template <class W>
void GridParser::readConnectivities_(const d3plot::InputFile& root, const AddressHandler& addressHandler,
                                     std::int64_t start) {
  const std::string where = kClass + "readConnectivities_";
  const d3plot::Header& header = addressHandler.header();
  // `records` is a reference to the parser's own vector, so assigning through a const Block still
  // fills the member.
  struct Block {
    const d3plot::detail::ElementClass& cls;
    std::int64_t count;
    std::int64_t words;
    std::vector<std::int64_t>& records;
  };
  // The sizes fail on negative counts and on overflow before anything is read.
  const Block blocks[] = {
      {d3plot::detail::kSolids, header.NEL8, addressHandler.sizeConnectivityNEL8(), connectivityNEL8_},
      {d3plot::detail::kThickShells, header.NELT, addressHandler.sizeConnectivityNELT(), connectivityNELT_},
      {d3plot::detail::kBeams, header.NEL2, addressHandler.sizeConnectivityNEL2(), connectivityNEL2_},
      {d3plot::detail::kShells, header.NEL4, addressHandler.sizeConnectivityNEL4(), connectivityNEL4_},
  };
  std::int64_t p = start;
  for (const Block& b : blocks) {
    // An absent class leaves its vector empty and the position unchanged.
    if (b.count == 0) continue;
    b.records = readSection<std::int64_t>(root, p, b.words, W::size, where, b.cls.section,
                                          d3plot::detail::appendInts<W>);
    // Checked block by block, so a bad node number is reported before later blocks are read.
    d3plot::detail::checkNodeNumbers(b.records, b.cls, d3plot::NUMNP(header), where);
    // Moves on by the block's full length, which is why the table has to keep the file order:
    // solids, thick shells, beams, shells.
    p = d3plot::addCounts(p, b.words, where);
  }
}
