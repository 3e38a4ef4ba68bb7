/*
 * Walks the multi-solver definitions in the root and keeps one object per block. Both constructors
 * fix the word size and go to read_, which finds the first block and then alternates between
 * decoding a flag word and handing what follows to parseForFlag_. Where a block starts is known
 * only once the definition before it was parsed and gave its size, so the blocks must be read in
 * file order. Reading happens during construction, so an exception part way leaves no parser
 * behind.
 */
#include "d3plot/MultiSolverParser.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "BuildConfig.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/Counts.h"
#include "d3plot/FileHandler.h"
#include "d3plot/Unsupported.h"
#include "d3plot/Words.h"

namespace d3plot {

namespace {

const std::string kClass = "d3plot::MultiSolverParser::";

// Built from kClass and therefore defined after it: strings at namespace scope in one file are
// initialised in order of definition.
const std::string kWhere = kClass + "MultiSolverParser";
}

MultiSolverParser::MultiSolverParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                                     const NARBSHeader& narbsHeader, const StopCheck& stop)
    : ParserBase(addressHandler.wordSize()) {
  read_(fileHandler, addressHandler, addressHandler.sizeNARBS(narbsHeader), stop);
}

MultiSolverParser::MultiSolverParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                                     const StopCheck& stop)
    : ParserBase(addressHandler.wordSize()) {
  const std::int64_t narbs = addressHandler.header().NARBS;
  // read_ is given 0 words for the numbering section here, so going on with a non-zero NARBS would
  // take numbering data for flag words.
  if (narbs != 0)
    throw std::runtime_error(kWhere + ":NARBS = '" + std::to_string(narbs) +
                             "', the arbitrary-numbering header is needed to find the multi-solver blocks");
  read_(fileHandler, addressHandler, 0, stop);
}

void MultiSolverParser::read_(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                              std::int64_t narbsWords, const StopCheck& stop) {
  const std::int64_t count = NCFDV2(addressHandler.header());
  if (count < 0) throw std::length_error("vector::reserve");
  const std::filesystem::path& root = fileHandler.root();
  std::int64_t start = addCounts(addressHandler.offsetGridSection(root), addressHandler.sizeGridSection(), kWhere);
  start = addCounts(start, narbsWords, kWhere);
  // Leaves before the bounds check, because without blocks the start may be the very end of the
  // root, which that check rejects.
  if (count == 0) return;

  // Each definition is read as its counts ask, within the rest of the root.
  const std::int64_t rootWords = static_cast<std::int64_t>(fileHandler.rootFileSize()) / wordSize_;
  // A block takes at least its flag word, so count cannot exceed the words left. Subtracting after
  // the first test avoids an overflow of start + count: with 1000 root words and start 990, at
  // most 10 blocks pass.
  if (start >= rootWords || count > rootWords - start)
    throw std::runtime_error(kWhere + ":" + std::to_string(count) + " multi-solver blocks (NCFDV2) from word " +
                             std::to_string(start) + " do not fit into the " + std::to_string(rootWords) +
                             " words of the root '" + root.string() + "'");
  const std::int64_t numWords = rootWords - start;
  const InputFile file(root);

  std::int64_t position = 0;
  for (std::int64_t b = 0; b < count; ++b) {
    if (b > 0 && stop) stop();
    if (position >= numWords)
      throw std::runtime_error(kWhere + ":The flag word of multi-solver block " + std::to_string(b + 1) + " of " +
                               std::to_string(count) + " lies past the end of the root '" + root.string() + "'");
    const std::vector<char> flagWord = file.read((start + position) * wordSize_, wordSize_);
    const std::int64_t flag =
        withWordSize(wordSize_, [&](auto w) { return intWord<decltype(w)>(flagWord.data(), 0); });
    const MultiSolverInfo info = multiSolverInfoFromFlag(flag);
    // The definition begins one word behind the flag. With start 100 and position 20 it begins at
    // word 121, and a returned size of 30 moves position to 51, the next flag word.
    const std::int64_t s = parseForFlag_(info, file, start + position + 1, numWords - position - 1, stop);
    position += s + 1;
  }
}

std::int64_t MultiSolverParser::parseForFlag_(MultiSolverInfo info, const InputFile& root, std::int64_t position,
                                              std::int64_t numWords, const StopCheck& stop) {
  if (info.family == MultiSolverFamily::EM) {
    blocks.push_back(CreateEMData()(wordSize_, info, root, position, numWords, stop));
    // The size excludes the flag word, which read_ adds itself. A block that reported a wrong size
    // would shift the start of the blocks after it.
    return blocks.back()->size();
  }
  // Other families end the whole read, since without this block's size the next flag word cannot
  // be found.
  std::ostringstream family;
  family << info.family;
  throw std::runtime_error(unsupported(kClass + "parseForFlag_: Flag '" + family.str() +
                                           "' is not yet supported! Contact " +
                                           vexmora::config::supportAddress + " for more information.",
                                       "Results of the " + family.str() + " solver", "solver mesh id",
                                       static_cast<std::int64_t>(info.solverMeshId)));
}

std::ostream& operator<<(std::ostream& os, const MultiSolverParser& parser) {
  os << "No. of multi solver blocks: " << parser.size() << '\n' << std::flush;
  for (const auto& block : parser) block->print(os) << '\n' << std::flush;
  return os;
}

}  // namespace d3plot
