#pragma once
// The boundary-element surface of the electromagnetics solver (solver mesh id
// 14): triangles and quadrilaterals over nodes of its own, defined in the
// root; every state holds the displacement of its nodes and its output
// variables. The block writes the surface and its "D3PL_Surface" fields as an
// HDF5/XDMF output of its own, named after the run's output with "_bem".
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "d3plot/DefinitionReader.h"
#include "d3plot/MultiSolverData.h"
#include "core/ElementType.h"
#include "core/GridProxy.h"

struct ExportContext;

namespace korvelqd::io::xdmf {
class Exporter;
}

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

  // Copies the context (base name + "_bem"), builds the surface grid and a new
  // exporter. An element whose part has no entry in the context's part map is
  // refused here, before anything is written.
  void setContext(const ExportContext& context) override;
  // Writes step `step` once: the grid and part fields at the first step
  // written, links to them later, and the state's "D3PL_Surface" fields. A
  // step index that was written already is passed over.
  void applyContext(std::uint64_t step, const detail::State_<double>& state) override;
  // Completes the document when a step was written.
  void finishOutput() override;
  // "  -- " and the XDMF document, then "  -- " and each line of the HDF5
  // files created; nothing when no step was written.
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
  GridProxy proxy_() const;
  void createExporter_(const std::string& basePath);
  void exportPartFields_(std::optional<std::uint64_t> linkStep);
  void exportState_(const detail::State_<double>& state);
  std::unique_ptr<ExportContext> context_;
  std::unique_ptr<korvelqd::io::xdmf::Exporter> exporter_;
  std::unique_ptr<BemGridData> gridData;
  std::uint64_t firstStep_ = 0;
  std::set<std::uint64_t> stepsWritten_;
};

}  // namespace d3plot::em
