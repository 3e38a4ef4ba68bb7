#pragma once
// The meshes of a d3plot model, one per topological dimension: particles (0),
// beams (1), shells (2), solids with thick shells (3). Each keeps the nodes its
// cells use, numbered locally in ascending node number, and their coordinates.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/ElementType.h"
#include "core/GridProxy.h"
#include "convert/NodeMapper.h"

namespace d3plot {
struct Header;
class Tet10Parser;
}  // namespace d3plot
class GridParser;
class DESGeometryParser;

namespace app {

// The arrays of one mesh.
struct GridArrays {
  std::vector<std::uint64_t> connectivity;   // local node indices, cell after cell
  std::vector<std::uint64_t> addresses;      // cells + 1 entries: 0, then the running node totals
  std::vector<ElementType> elementTypes;     // one per cell
  std::vector<double> coordinates;           // dimWorld values per used node, ascending node number
};

// Properties of every beam, in beam order.
struct BeamData {
  std::vector<double> length;
  std::vector<double> width;
  std::vector<double> height;
  std::vector<std::int64_t> type;
  std::vector<std::int64_t> matid;
  std::vector<std::int64_t> orientationNode;
};

struct GridTraits {
  // Solid records of a database with 10-node tetrahedra, 11 words each: the
  // NEL8 records with their two extra nodes, then the NELT records with 0, 0.
  static std::vector<std::int64_t> connectivity(const GridParser& grid, const d3plot::Tet10Parser& tet10);
};

class Grids {
 public:
  // `tet10` and `des` may be empty; they are only read.
  Grids(const d3plot::Header& header, const GridParser& grid, const std::unique_ptr<d3plot::Tet10Parser>& tet10,
        const std::unique_ptr<DESGeometryParser>& des);
  Grids(const Grids&) = delete;
  Grids& operator=(const Grids&) = delete;

  // Every operation taking a dimension throws std::out_of_range beyond 3.
  bool hasDim(std::uint64_t d) const;
  // The view of mesh d; without a mesh, a view of no cells and no nodes.
  GridProxy proxy(std::uint64_t d) const;

  // Material id of every cell of d in cell order, and their distinct values ascending.
  const std::optional<std::vector<std::uint64_t>>& cellMaterials(std::uint64_t d) const;
  const std::optional<std::vector<std::uint64_t>>& materials(std::uint64_t d) const;
  std::uint64_t numMaterials(std::uint64_t d) const;
  std::uint64_t numAllMaterials() const;

  const NodeMapper& nodeMapper() const { return nodeMapper_; }
  const std::optional<BeamData>& beamData() const { return beamData_; }

 private:
  struct Layout;
  template <class Classify>
  void buildMesh_(std::uint64_t d, const std::vector<std::int64_t>& records, const Layout& layout,
                  const std::vector<double>& coordinates, Classify classify);
  void initializeBeams_(const GridParser& grid);

  std::uint64_t dimWorld_;
  std::array<std::unique_ptr<GridArrays>, 4> meshes_;
  std::array<std::optional<std::vector<std::uint64_t>>, 4> cellMaterials_;
  std::array<std::optional<std::vector<std::uint64_t>>, 4> materials_;
  NodeMapper nodeMapper_;
  std::optional<BeamData> beamData_;
};

}  // namespace app
