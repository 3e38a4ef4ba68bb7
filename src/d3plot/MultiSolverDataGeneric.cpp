/*
 * Reads the definition of a block with solver mesh id 6 to 11 and its share of a state. The id
 * decides whether the definition has a word for integration points, which shifts the words after
 * it. The constructor sets the words per state from sizePerComponent and the codes, and readState_
 * reads by those same two.
 */
#include "d3plot/MultiSolverDataGeneric.h"

#include <stdexcept>
#include <string>

#include "d3plot/Counts.h"

namespace d3plot::em {

namespace {
// Asked by both the constructor and size(), so the words read and the words reported follow one
// rule.
bool withIntegPoints(const MultiSolverInfo& info) { return info.solverMeshId >= 6 && info.solverMeshId <= 8; }
}  // namespace

template <class W>
MultiSolverDataGeneric::MultiSolverDataGeneric(MultiSolverInfo info, DefinitionReader<W>& words)
    : MultiSolverDataEM(info) {
  sizePerComponent = words.integer();
  numNodes = words.integer();
  numElements = words.integer();
  // For ids 9 to 11 the next word is already numOutputVars, and numIntegPoints is not read.
  if (withIntegPoints(info_)) numIntegPoints = words.integer();
  numOutputVars_ = words.integer();
  ids = detail::readCodes(words, numOutputVars_);
  requireCount(sizePerComponent, "sizePerComponent", detail::blockWhere(words.block()));
  stateWords_ = detail::outputVarWords(ids, sizePerComponent, words.block());
}

template MultiSolverDataGeneric::MultiSolverDataGeneric(MultiSolverInfo, DefinitionReader<Word4>&);
template MultiSolverDataGeneric::MultiSolverDataGeneric(MultiSolverInfo, DefinitionReader<Word8>&);

std::int64_t MultiSolverDataGeneric::size() const {
  // Five leading words with integration points, four without: three codes give 8 for id 7 and 7
  // for id 10.
  if (withIntegPoints(info_)) return numOutputVars_ + 5;
  if (info_.solverMeshId >= 9 && info_.solverMeshId <= 11) return numOutputVars_ + 4;
  throw std::runtime_error("korvelqd::io::d3plot::em::MultiSolverDataGeneric::size(): Flag'" +
                           std::to_string(info_.solverMeshId) + "' invalid in this context!");
}

std::ostream& MultiSolverDataGeneric::print(std::ostream& os) const {
  os << info_ << '\n' << std::flush;
  os << "sizePerComponent = " << sizePerComponent << '\n' << std::flush;
  os << "numNodes         = " << numNodes << '\n' << std::flush;
  os << "numElements      = " << numElements << '\n' << std::flush;
  os << "numIntegPoints   = " << numIntegPoints << '\n' << std::flush;
  printOutputVars_(os);
  return os;
}

template <class T>
void MultiSolverDataGeneric::readState_(RecordReader& in, detail::State_<T>& state) const {
  // As many values per component as nodes means node results; otherwise they belong to cells, with
  // dimFrom 3 where the boundary-element surface uses 2.
  const bool onNodes = sizePerComponent == numNodes;
  detail::readOutputVars(in, state, ids, sizePerComponent, onNodes ? EntityType::Node : EntityType::Cell,
                         onNodes ? 0 : 3, detail::UnnamedCode::Skip, warn_);
}

void MultiSolverDataGeneric::parse_(RecordReader& in, detail::State_<float>& state) const { readState_(in, state); }
void MultiSolverDataGeneric::parse_(RecordReader& in, detail::State_<double>& state) const { readState_(in, state); }

}  // namespace d3plot::em
