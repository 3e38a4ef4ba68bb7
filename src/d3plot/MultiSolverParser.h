#pragma once
// The definitions of the multi-solver blocks: NCFDV2 blocks right after the
// arbitrary-numbering section of the root, each a flag word (the block's
// solver mesh identifier) followed by the block's definition. Only blocks of
// the electromagnetics family are supported; the parser owns them.
//
// The state reader asks every block for its words per state (stateSize) and
// hands it its share of each state; the driver builds the parser whenever
// d3plot::hasMultiSolverData holds, with the NARBSHeader when the root has
// arbitrary-numbering data (NARBS not 0) and without it otherwise.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "d3plot/FileAccess.h"
#include "d3plot/MultiSolverData.h"
#include "d3plot/MultiSolverInfo.h"
#include "d3plot/ParserBase.h"

class FileHandler;
class AddressHandler;
struct NARBSHeader;

namespace d3plot {

class MultiSolverParser : public ParserBase {
 public:
  using Blocks = std::vector<std::unique_ptr<MultiSolverData>>;

  // Every block is read as its own counts size it, each list checked against
  // the root before it is read; `stop`, when given, is asked between blocks
  // and between the pieces of a long list.
  MultiSolverParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                    const NARBSHeader& narbsHeader, const StopCheck& stop = {});
  // For a root without arbitrary-numbering section (NARBS 0); throws otherwise.
  MultiSolverParser(const FileHandler& fileHandler, const AddressHandler& addressHandler,
                    const StopCheck& stop = {});

  Blocks::const_iterator begin() const { return blocks.begin(); }
  Blocks::const_iterator end() const { return blocks.end(); }
  Blocks::iterator begin() { return blocks.begin(); }
  Blocks::iterator end() { return blocks.end(); }
  bool empty() const { return blocks.empty(); }
  std::size_t size() const { return blocks.size(); }

 private:
  void read_(const FileHandler& fileHandler, const AddressHandler& addressHandler, std::int64_t narbsWords,
             const StopCheck& stop);
  // The block whose definition begins at word `position` of `root`, `numWords`
  // words before the end of the root; returns the words of its definition.
  std::int64_t parseForFlag_(MultiSolverInfo info, const InputFile& root, std::int64_t position,
                             std::int64_t numWords, const StopCheck& stop);

  Blocks blocks;
};

// "No. of multi solver blocks: " and the count, then every block's dump.
std::ostream& operator<<(std::ostream& os, const MultiSolverParser& parser);

}  // namespace d3plot
