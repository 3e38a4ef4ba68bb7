/*
 * Reads the definition of a block of results on nodes and its share of a state. The length of the
 * node list decides whether states hold data: with an empty list the constructor leaves
 * stateWords_ at 0 and readState_ returns at once. These two tests must stay in step, or the block
 * would read words that stateSize does not announce.
 */
#include "d3plot/MultiSolverDataFemsterNode.h"

#include <stdexcept>
#include <string>

#include "d3plot/Counts.h"

namespace d3plot::em {

template <class W>
MultiSolverDataFemsterNode::MultiSolverDataFemsterNode(MultiSolverInfo info, DefinitionReader<W>& words)
    : MultiSolverDataEM(info) {
  numNodes = words.integer();
  node_list_size = words.integer();
  if (node_list_size < 0)
    throw std::runtime_error("CreateEMData::createFemsterNode_: Cannot read nodelist yet(data->nodelist=" +
                             std::to_string(node_list_size) + ")");
  node_list = words.integers(node_list_size);
  numOutputVars_ = words.integer();
  // The codes are read even when the node list is empty, since they are part of the definition.
  ids = detail::readCodes(words, numOutputVars_);
  // Without node list the state records hold nothing for the block.
  if (node_list_size > 0) {
    // numNodes, not the length of the list, is the number of values per component: 50 nodes, a
    // list of 10 and one vector code give 150 words.
    requireCount(numNodes, "numNodes", detail::blockWhere(words.block()));
    stateWords_ = detail::outputVarWords(ids, numNodes, words.block());
  }
}

template MultiSolverDataFemsterNode::MultiSolverDataFemsterNode(MultiSolverInfo, DefinitionReader<Word4>&);
template MultiSolverDataFemsterNode::MultiSolverDataFemsterNode(MultiSolverInfo, DefinitionReader<Word8>&);

std::int64_t MultiSolverDataFemsterNode::size() const {
  // The 3 counts numNodes, node_list_size and numOutputVars; a list of 10 and two codes give 15.
  return node_list_size + static_cast<std::int64_t>(ids.size()) + 3;
}

std::ostream& MultiSolverDataFemsterNode::print(std::ostream& os) const {
  os << info_ << '\n' << std::flush;
  os << "numNodes         = " << numNodes << '\n' << std::flush;
  os << "node_list_size   = " << node_list_size << '\n' << std::flush;
  os << "node_list        = ";
  for (std::int64_t n : node_list) os << n << ' ';
  os << '\n' << std::flush;
  printOutputVars_(os);
  return os;
}

template <class T>
void MultiSolverDataFemsterNode::readState_(RecordReader& in, detail::State_<T>& state) const {
  if (node_list_size <= 0) return;
  // A code without name costs its own field alone; the codes after it are still read from their
  // right place.
  detail::readOutputVars(in, state, ids, numNodes, EntityType::Node, 0, detail::UnnamedCode::Skip, warn_);
}

void MultiSolverDataFemsterNode::parse_(RecordReader& in, detail::State_<float>& state) const { readState_(in, state); }
void MultiSolverDataFemsterNode::parse_(RecordReader& in, detail::State_<double>& state) const {
  readState_(in, state);
}

}  // namespace d3plot::em
