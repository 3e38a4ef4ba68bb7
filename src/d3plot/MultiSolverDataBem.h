#pragma once
// The boundary-element surface of the electromagnetics solver (solver mesh id
// 14): triangles and quadrilaterals over nodes of its own, defined in the
// root; every state holds the displacement of its nodes and its output
// variables. The block hands the surface and its "D3PL_Surface" fields of
// every exported step to the sink it is given (an output of its own).
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d3plot/DefinitionReader.h"
#include "d3plot/MultiSolverData.h"
#include "d3plot/SurfaceSink.h"
#include "core/ElementType.h"
#include "core/GridProxy.h"

namespace d3plot::em {

// The arrays behind the surface's grid view.
struct BemGridData {
  std::vector<std::uint64_t> connectivity;              // 0-based node positions, element after element
  std::vector<std::uint64_t> addresses;                 // first node of each element in connectivity
  std::vector<qdcore::grid::ElementType> elementTypes;  // Tria3 or Quad4
};

class MultiSolverDataBem : public MultiSolverDataEM {
 public:
  // Definition: sizePerComponent, numNodes N, numElements E, numIntegPoints,
  // numBemParts, bemFlag, N user node numbers, 3N coordinates, 5E element
  // words (four node positions from 1 and the internal part number), the edge
  // section (bemFlag bit 1), the node-domain section (bemFlag bit 2),
  // numOutputVars, the codes. A node position outside 1..N throws.
  template <class W>
  MultiSolverDataBem(MultiSolverInfo info, DefinitionReader<W>& words);
  ~MultiSolverDataBem() override;

  std::ostream& print(std::ostream& os) const override;
  std::int64_t size() const override;
  // Throws for a block with an edge or node-domain section.
  std::uint64_t stateSize() const override;
  void parse_(RecordReader& in, detail::State_<float>& state) const override;
  void parse_(RecordReader& in, detail::State_<double>& state) const override;

  // Hands the surface to `sink` and keeps it as the block's output; a sink
  // that refuses the surface is not kept (nor is a former one replaced).
  void setSink(std::unique_ptr<SurfaceSink> sink);
  // Hands the step's index, time and every field whose name contains
  // "D3PL_Surface" to the sink.
  void applyContext(std::uint64_t step, const detail::State_<double>& state) override;
  // Ends the sink's output.
  void finishOutput() override;
  // The sink's list of files.
  std::ostream& printOutputFiles(std::ostream& os) const override;

  std::int64_t sizePerComponent = 0;
  std::int64_t numNodes = 0;
  std::int64_t numElements = 0;
  std::int64_t numIntegPoints = 0;
  std::int64_t numBemParts = 0;
  std::bitset<3> bemFlag;
  std::vector<std::int64_t> userNodeNumbers;
  std::vector<double> nodalCoordinates;
  std::vector<std::int64_t> elementConnectivity;
  std::int64_t numEdges = 0;
  std::int64_t numEdgeDomains = 0;
  std::vector<std::int64_t> nodeEdgeConnectivity;
  std::vector<std::int64_t> numEdgesPerDomain;
  std::vector<std::int64_t> edgeDomainList;
  std::vector<std::int64_t> nodeElementConnectivity;
  std::int64_t numNodeDomains = 0;
  std::vector<std::int64_t> nodeDomainArray;

 private:
  template <class T>
  void readState_(RecordReader& in, detail::State_<T>& state) const;
  // `text`, then that the sections of bemFlag bits 1 and 2 are not supported.
  std::string unsupportedSections_(const std::string& text) const;

  void buildGrid_();
  BemSurface surface_() const;
  std::unique_ptr<BemGridData> gridData;
  std::unique_ptr<SurfaceSink> sink_;  // views gridData: declared after it, destroyed before it
};

}  // namespace d3plot::em
