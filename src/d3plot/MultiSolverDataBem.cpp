/*
 * Reads the definition of a boundary-element surface, reports and prints it, and reads its share
 * of a state. The constructor takes the words in file order and sets stateWords_ to the node
 * displacements plus the output variables; readState_ consumes the two in that same order. Bits 1
 * and 2 of bemFlag announce optional sections, and the constructor, size and print must agree on
 * them. A block with such a section can be built and printed, but stateSize and readState_ throw
 * for it.
 */
#include "d3plot/MultiSolverDataBem.h"

#include <stdexcept>
#include <string>

#include "BuildConfig.h"
#include "d3plot/Counts.h"
#include "d3plot/Unsupported.h"

namespace d3plot::em {

template <class W>
MultiSolverDataBem::MultiSolverDataBem(MultiSolverInfo info, DefinitionReader<W>& words) : MultiSolverDataEM(info) {
  const std::string where = "d3plot::em::MultiSolverDataBem::MultiSolverDataBem";
  sizePerComponent = words.integer();
  numNodes = words.integer();
  numElements = words.integer();
  numIntegPoints = words.integer();
  numBemParts = words.integer();
  // Keeps the low three bits: 13 (binary 1101) becomes 5, which sets bits 0 and 2.
  bemFlag = std::bitset<3>(static_cast<unsigned long long>(words.integer() & 7));
  userNodeNumbers = words.integers(numNodes);
  nodalCoordinates = words.reals(numNodes, 3);
  // Four node positions from 1 and the part number per element.
  elementConnectivity = words.integers(numElements, 5, [&](std::int64_t i, std::int64_t node) {
    // `i` counts words, five per element: word 12 is the third node position (12 % 5 = 2) of
    // element 12 / 5 + 1 = 3. The fifth word is the part number and is not tested. buildGrid_
    // relies on this range when it subtracts 1.
    if (i % 5 < 4 && (node < 1 || node > numNodes))
      throw std::runtime_error(where + ":Element " + std::to_string(i / 5 + 1) +
                               " of the boundary-element surface names node " + std::to_string(node) +
                               ", the surface has " + std::to_string(numNodes) + " nodes (" + words.origin() +
                               ")");
  });
  if (bemFlag[1]) {
    numEdges = words.integer();
    numEdgeDomains = words.integer();
    // A negative count leaves with std::length_error before a list of the section is read.
    if (numEdges < 0 || numEdgeDomains < 0) throw std::length_error("vector::reserve");
    nodeEdgeConnectivity = words.integers(numEdges, 3);
    numEdgesPerDomain = words.integers(numEdgeDomains);
    std::int64_t listSize = 0;
    // The lists of the domains follow one another without separators, so their sizes are summed
    // first: 3, 4 and 2 make one list of 9 words.
    for (std::int64_t n : numEdgesPerDomain) listSize = addCounts(listSize, n, where);
    edgeDomainList = words.integers(listSize);
  }
  if (bemFlag[2]) {
    nodeElementConnectivity = words.integers(numElements, 5);
    numNodeDomains = words.integer();
    // Holds one entry per node; numNodeDomains is stored but sizes no list here.
    nodeDomainArray = words.integers(numNodes);
  }
  numOutputVars_ = words.integer();
  ids = detail::readCodes(words, numOutputVars_);
  // Checked before it serves as the factor in outputVarWords.
  requireCount(sizePerComponent, "sizePerComponent", detail::blockWhere(words.block()));
  // With 10 nodes, a sizePerComponent of 10, one scalar and one vector code this is 30 + 10 + 30 =
  // 70 words.
  stateWords_ = addCounts(3 * numNodes, detail::outputVarWords(ids, sizePerComponent, words.block()), where);
}

// The two word types CreateEMData builds readers for; the constructor's body is not visible
// outside this source file.
template MultiSolverDataBem::MultiSolverDataBem(MultiSolverInfo, DefinitionReader<Word4>&);
template MultiSolverDataBem::MultiSolverDataBem(MultiSolverInfo, DefinitionReader<Word8>&);

std::int64_t MultiSolverDataBem::size() const {
  const auto n = [](const auto& v) { return static_cast<std::int64_t>(v.size()); };
  // The 7 stands for the six leading words and numOutputVars. Four nodes, one element and two
  // codes without optional sections give 7 + 4 + 12 + 5 + 2 = 30.
  std::int64_t s = 7 + n(userNodeNumbers) + n(nodalCoordinates) + n(elementConnectivity) + n(ids);
  if (bemFlag[1]) s += 2 + n(nodeEdgeConnectivity) + n(numEdgesPerDomain) + n(edgeDomainList);
  // The 1 is the numNodeDomains word between the two lists.
  if (bemFlag[2]) s += n(nodeElementConnectivity) + 1 + n(nodeDomainArray);
  return s;
}

std::string MultiSolverDataBem::unsupportedSections_(const std::string& text) const {
  return d3plot::unsupported(text, "Boundary-element edge and node-domain sections", "bemFlag",
                             static_cast<std::int64_t>(bemFlag.to_ulong()));
}

std::uint64_t MultiSolverDataBem::stateSize() const {
  // stateWords_ covers displacements and output variables alone, so a block with either section
  // gets an error instead of that number.
  if (bemFlag[1] || bemFlag[2])
    throw std::runtime_error(unsupportedSections_("MultiSolverDataBem::stateSize(): Not fully implemented!"));
  return static_cast<std::uint64_t>(stateWords_);
}

std::ostream& MultiSolverDataBem::print(std::ostream& os) const {
  const auto line = [&os](const char* label, const auto& value) { os << label << value << '\n' << std::flush; };
  os << info_ << '\n' << std::flush;
  line("sizePerComponent             = ", sizePerComponent);
  line("numNodes                     = ", numNodes);
  line("numElements                  = ", numElements);
  line("numIntegPoints               = ", numIntegPoints);
  line("numBemParts                  = ", numBemParts);
  // Printed as bits, highest first: a flag of 3 appears as 011.
  line("bemFlag                      = ", bemFlag);
  line("dim(userNodeNumbers)         = ", userNodeNumbers.size());
  line("dim(nodalCoordinates)        = ", nodalCoordinates.size());
  line("dim(elementConnectivity)     = ", elementConnectivity.size());
  if (bemFlag[1]) {
    line("numEdges                     = ", numEdges);
    line("numEdgeDomains               = ", numEdgeDomains);
    line("dim(nodeEdgeConnectivity)    = ", nodeEdgeConnectivity.size());
    line("dim(numEdgesPerDomain)       = ", numEdgesPerDomain.size());
    line("dim(edgeDomainList)          = ", edgeDomainList.size());
  }
  if (bemFlag[2]) {
    line("dim(nodeElementConnectivity) = ", nodeElementConnectivity.size());
    line("numNodeDomains               = ", numNodeDomains);
    line("dim(nodeDomainArray)         = ", nodeDomainArray.size());
  }
  line("numOutputVars                = ", numOutputVars_);
  os << "ids                          = ";
  detail::printIds(os, ids);
  return os;
}

template <class T>
void MultiSolverDataBem::readState_(RecordReader& in, detail::State_<T>& state) const {
  detail::Field_<T> displacement;
  displacement.entity = EntityType::Node;
  // applyContext selects fields by the text "D3PL_Surface" in their name; without it the
  // displacement would not reach the sink.
  displacement.name = "D3PL_Surface_Displacement";
  displacement.dimFrom = 0;
  displacement.dimTo = 3;
  detail::Field_<T>::read_(in, displacement, static_cast<std::uint64_t>(numNodes), 3);
  state.addField_(std::move(displacement));

  const auto notImplemented = [this](const char* which) {
    return std::runtime_error(
        unsupportedSections_(std::string("korvelqd::io::d3plot::MultiSolverDataBem::parse_:\n") + which +
                             "Contact " + vexmora::config::supportAddress));
  };
  // The displacement field has already been appended to the state when this throws.
  if (bemFlag[1]) throw notImplemented("Case bemFlag[1] == true not implemented yet!\n");
  if (bemFlag[2]) throw notImplemented("Case bemFlag[2] == true not implemented yet!\n");

  // Equality with numNodes alone decides, whatever numElements is: with 100 nodes, 100 values per
  // component belong to nodes and 98 to cells.
  const bool onNodes = sizePerComponent == numNodes;
  detail::readOutputVars(in, state, ids, sizePerComponent, onNodes ? EntityType::Node : EntityType::Cell,
                         onNodes ? 0 : 2, detail::UnnamedCode::Fail, warn_);
}

void MultiSolverDataBem::parse_(RecordReader& in, detail::State_<float>& state) const { readState_(in, state); }
void MultiSolverDataBem::parse_(RecordReader& in, detail::State_<double>& state) const { readState_(in, state); }

}  // namespace d3plot::em
