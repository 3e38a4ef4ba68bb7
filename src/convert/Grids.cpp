/*
 * Turns the element records of a database into up to four meshes, one per cell dimension: solids
 * and thick shells in 3, shells in 2, beams in 1 and single nodes in 0. The constructor sends each
 * block of records through one routine, which numbers the used nodes locally, picks a cell type
 * per record and fills flat arrays. The distinct materials and the beam sizes are derived from
 * finished meshes, so they come last. The accessors hand out views and references into the stored
 * arrays instead of copies.
 */
#include "convert/Grids.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "d3plot/DESGeometry.h"
#include "d3plot/GridParser.h"
#include "d3plot/Header.h"
#include "d3plot/Tet10Parser.h"

namespace app {

namespace {

const std::string kClass = "app::Grids::";

using qdcore::grid::numElementNodes;

// Positions in the input record of the nodes written for each type.
constexpr std::uint8_t kFirstNodes[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Nodes 1, 2, 5 and 4, 3, 7 of a solid with nodes 5 = 6 and 7 = 8: the first
// triangle's normal points away from the second, as VTK wants a wedge.
constexpr std::uint8_t kPrism6[] = {0, 1, 4, 3, 2, 6};
// Output positions 7, 8 and 9 take record words 9, 7 and 8, so the second extra node of a record
// goes before the last two others.
constexpr std::uint8_t kTetra10[] = {0, 1, 2, 3, 4, 5, 6, 9, 7, 8};

// The default order is the identity over eight words, enough for types of up to eight nodes; a
// larger type needs a table of its own.
const std::uint8_t* nodeOrder(ElementType type) {
  switch (type) {
    case ElementType::Prism6:
      return kPrism6;
    case ElementType::Tetra10:
      return kTetra10;
    default:
      return kFirstNodes;
  }
}

// The eight corner nodes of a solid or thick shell, by their node numbers.
ElementType classifySolid(const std::int64_t* a) {
  // Nodes 1 2 3 4 4 4 4 4 make a Tetra4, while 1 2 3 4 4 5 6 7 stay a Hexa8. The wedge test below
  // is reached only when nodes 4 and 5 differ: 1 2 3 4 5 5 6 6 passes it and is written as 1 2 5 4
  // 3 6.
  if (a[3] == a[4])
    return (a[4] == a[5] && a[5] == a[6] && a[6] == a[7]) ? ElementType::Tetra4 : ElementType::Hexa8;
  if (a[4] == a[5] && a[6] == a[7]) return ElementType::Prism6;
  return ElementType::Hexa8;
}

// Takes a ten-node record. Words 7, 8 and 9 must differ pairwise for a Tetra10; otherwise the
// first eight words alone decide the shape.
ElementType classifySolid10(const std::int64_t* a) {
  if (a[7] == a[8] || a[7] == a[9] || a[8] == a[9]) return classifySolid(a);
  return ElementType::Tetra10;
}

// A triangle repeats its third node: 1 2 3 3 becomes a Tria3 of the first three words.
ElementType classifyShell(const std::int64_t* a) { return a[3] == a[2] ? ElementType::Tria3 : ElementType::Quad4; }

std::string cellText(std::uint64_t d, std::uint64_t i, ElementType type) {
  std::ostringstream os;
  os << "cell " << i + 1 << " of dim " << d << " (" << type << ")";
  return os.str();
}

}  // namespace

// The words of one kind of record.
struct Grids::Layout {
  std::uint64_t words;         // per record
  std::uint64_t nodeWords;     // node positions at the start of a record
  std::uint64_t materialWord;  // 0-based
};

// Widens the nine-word records to eleven words: eight nodes, two extra nodes, then the material,
// which moves from word 8 to word 10. Solids come before thick shells, the same cell order as
// without extra nodes.
std::vector<std::int64_t> GridTraits::connectivity(const GridParser& grid, const d3plot::Tet10Parser& tet10) {
  const std::vector<std::int64_t>& nel8 = grid.connectivityNEL8();
  const std::vector<std::int64_t>& nelt = grid.connectivityNELT();
  const std::vector<std::int64_t>& extra = tet10.extraNodes();
  const std::uint64_t numNEL8 = nel8.size() / 9;
  const std::uint64_t numNELT = nelt.size() / 9;
  // Two extra nodes belong to each solid. The remainder is tested too, since 7 extra nodes would
  // pass for 3 solids by the quotient alone.
  if (extra.size() / 2 != numNEL8 || extra.size() % 2 != 0)
    throw std::runtime_error("(EE) GridTraits::connectivity::numTet10 != numNEL8");
  std::vector<std::int64_t> out;
  out.reserve((numNEL8 + numNELT) * 11);
  for (std::uint64_t i = 0; i < numNEL8; ++i) {
    const std::int64_t* r = nel8.data() + i * 9;
    out.insert(out.end(), r, r + 8);
    out.push_back(extra[2 * i]);
    out.push_back(extra[2 * i + 1]);
    out.push_back(r[8]);
  }
  for (std::uint64_t i = 0; i < numNELT; ++i) {
    const std::int64_t* r = nelt.data() + i * 9;
    out.insert(out.end(), r, r + 8);
    // Two equal zeros make classifySolid10 fall back to the eight-node shapes, so these padding
    // words never reach the connectivity.
    out.push_back(0);
    out.push_back(0);
    out.push_back(r[8]);
  }
  return out;
}

Grids::Grids(const d3plot::Header& header, const GridParser& grid,
             const std::unique_ptr<d3plot::Tet10Parser>& tet10, const std::unique_ptr<DESGeometryParser>& des)
    : dimWorld_(static_cast<std::uint64_t>(d3plot::dim(header))),
      nodeMapper_(static_cast<std::uint64_t>(grid.numAllNodes())) {
  const std::vector<double>& coordinates = grid.coordinates();
  if (d3plot::NEL8(header) > 0 || d3plot::NELT(header) > 0) {
    // The material list must exist before buildMesh_, which dereferences it to fill it; the same
    // holds for the other dimensions.
    cellMaterials_[3].emplace();
    if (tet10) {
      buildMesh_(3, GridTraits::connectivity(grid, *tet10), {11, 10, 10}, coordinates, classifySolid10);
    } else {
      // Solids, then thick shells; a block alone is used as it stands.
      const std::vector<std::int64_t>& nel8 = grid.connectivityNEL8();
      const std::vector<std::int64_t>& nelt = grid.connectivityNELT();
      std::vector<std::int64_t> both;
      if (!nel8.empty() && !nelt.empty()) {
        both.reserve(nel8.size() + nelt.size());
        both.insert(both.end(), nel8.begin(), nel8.end());
        both.insert(both.end(), nelt.begin(), nelt.end());
      }
      // Binds to one of three vectors without a copy; `both` is filled only when neither block is
      // empty.
      const std::vector<std::int64_t>& records = nelt.empty() ? nel8 : nel8.empty() ? nelt : both;
      buildMesh_(3, records, {9, 8, 8}, coordinates, classifySolid);
    }
  }
  if (d3plot::NEL4(header) > 0) {
    cellMaterials_[2].emplace();
    buildMesh_(2, grid.connectivityNEL4(), {5, 4, 4}, coordinates, classifyShell);
  }
  if (d3plot::NEL2(header) > 0) {
    cellMaterials_[1].emplace();
    buildMesh_(1, grid.connectivityNEL2(), {6, 2, 5}, coordinates,
               [](const std::int64_t*) { return ElementType::Segment2; });
  }
  if (des) {
    cellMaterials_[0].emplace();
    std::vector<std::int64_t> records;
    records.reserve(des->data().size() * 2);
    for (const DESGeometryRecord& r : des->data()) {
      records.push_back(r.node);
      records.push_back(r.partId);
    }
    buildMesh_(0, records, {2, 1, 1}, coordinates, [](const std::int64_t*) { return ElementType::Point; });
  }
  for (std::uint64_t d = 0; d < 4; ++d) {
    if (!cellMaterials_[d]) continue;
    // Cells come in runs of one material: the first of each run, then sorted.
    std::vector<std::uint64_t> sorted;
    // Materials 2 2 1 1 2 shrink to the runs 2 1 2, so the sort handles three values instead of
    // five; sorting and removing duplicates then leave 1 2.
    for (const std::uint64_t m : *cellMaterials_[d])
      if (sorted.empty() || sorted.back() != m) sorted.push_back(m);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.shrink_to_fit();
    materials_[d] = std::move(sorted);
  }
  if (d3plot::NEL2(header) > 0) initializeBeams_(grid);
}

// Builds the mesh of dimension d in two passes over the records, keeping their order, so that cell
// i is always record i. Cell i owns the connectivity entries from addresses[i] up to addresses[i +
// 1]: a Quad4 followed by a Tria3 gives the addresses 0, 4, 7.
template <class Classify>
void Grids::buildMesh_(std::uint64_t d, const std::vector<std::int64_t>& records, const Layout& layout,
                       const std::vector<double>& coordinates, Classify classify) {
  const std::uint64_t n = records.size() / layout.words;
  const auto record = [&](std::uint64_t i) { return records.data() + i * layout.words; };

  // Node map: beams hand over their records, the others their node words
  // without the positions that hold no node.
  const std::vector<std::int64_t> localIndex =
      d == 1 ? nodeMapper_.initializeBeams_(records.data(), records.size())
             : nodeMapper_.initializeRecords_(d, records.data(), n, layout.words, layout.nodeWords);
  const NodeMapView map = nodeMapper_.view(d);

  meshes_[d] = std::make_unique<GridArrays>();
  GridArrays& mesh = *meshes_[d];
  std::vector<std::uint64_t>& materials = *cellMaterials_[d];
  mesh.elementTypes.reserve(n);
  mesh.addresses.reserve(n + 1);
  materials.reserve(n);
  mesh.addresses.push_back(0);

  // Types and addresses first, so that the connectivity is sized once. The
  // shape follows from which node numbers are equal, as it would from the
  // local indices.
  for (std::uint64_t i = 0; i < n; ++i) {
    const ElementType type = classify(record(i));
    mesh.elementTypes.push_back(type);
    mesh.addresses.push_back(mesh.addresses.back() + static_cast<std::uint64_t>(numElementNodes(type)));
    materials.push_back(static_cast<std::uint64_t>(record(i)[layout.materialWord]));
  }
  mesh.connectivity.reserve(mesh.addresses.back());
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int64_t* r = record(i);
    const ElementType type = mesh.elementTypes[i];
    const std::uint8_t* order = nodeOrder(type);
    const auto count = static_cast<std::uint64_t>(numElementNodes(type));
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::int64_t node = r[order[k]];
      // Node numbers count from 1, so a zero has no entry in `localIndex`. The message names the
      // position in the record, not in the cell: the third node of a Prism6 is reported as
      // position 5.
      if (node == 0)
        throw std::runtime_error(kClass + "buildMesh_:" + cellText(d, i, type) + " has no node at position " +
                                 std::to_string(order[k] + 1));
      mesh.connectivity.push_back(static_cast<std::uint64_t>(localIndex[static_cast<std::size_t>(node - 1)]));
    }
  }

  const NodeMapView::Span<std::int64_t> used = map.nodes();
  mesh.coordinates.reserve(used.size() * dimWorld_);
  // Coordinates follow the order of the map's nodes, which the local indices in the connectivity
  // must share. In three dimensions node 5 starts at word 12.
  for (const std::int64_t u : used) {
    const double* x = coordinates.data() + (static_cast<std::uint64_t>(u) - 1) * dimWorld_;
    for (std::uint64_t c = 0; c < dimWorld_; ++c) mesh.coordinates.push_back(x[c]);
  }
}

// Needs the finished beam mesh, for the lengths, and the raw records, for the words the mesh does
// not keep; both are indexed by the same i.
void Grids::initializeBeams_(const GridParser& grid) {
  if (!hasDim(1)) throw std::runtime_error(kClass + "initializeBeams_::Proxy for beams not available");
  const GridProxy view = proxy(1);
  const std::vector<std::int64_t>& records = grid.connectivityNEL2();
  BeamData beams;
  const std::uint64_t n = view.numEntities;
  for (auto* v : {&beams.length, &beams.width, &beams.height}) v->reserve(n);
  for (auto* v : {&beams.type, &beams.matid, &beams.orientationNode}) v->reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int64_t* r = records.data() + i * 6;
    const auto nodes = korvel::grid::proxy::entityNodes(i, view);
    const auto p = korvel::grid::proxy::nodeCoordinates(nodes[0], view);
    const auto q = korvel::grid::proxy::nodeCoordinates(nodes[1], view);
    double sum = 0.0;
    for (std::uint64_t c = 0; c < view.dimWorld; ++c) sum += (q[c] - p[c]) * (q[c] - p[c]);
    const double length = std::sqrt(sum);
    // Word 3 packs two values: the low six bits are the type, the rest a divisor for the width.
    // 1281 is 20 * 64 + 1, thus type 1 and divisor 20, and a beam of length 10 gets the width 100
    // * 10 / 20 = 50. A zero divisor gives a width of 0, as a zero in word 4 does for the height.
    const std::int64_t shifted = r[3] >> 6;
    beams.length.push_back(length);
    beams.width.push_back(shifted == 0 ? 0.0 : 100.0 * length / static_cast<double>(static_cast<std::uint64_t>(shifted)));
    beams.height.push_back(r[4] == 0 ? 0.0 : 100.0 * length / static_cast<double>(r[4]));
    beams.type.push_back(r[3] & 63);
    beams.matid.push_back(r[5]);
    // Compared as unsigned, a negative number is huge, so it is replaced by this value just like
    // numbers at or above it: 17 stays 17, -3 becomes 1000000000.
    constexpr std::int64_t kNoNode = 1000000000;
    beams.orientationNode.push_back(static_cast<std::uint64_t>(r[2]) < static_cast<std::uint64_t>(kNoNode) ? r[2]
                                                                                                       : kNoNode);
  }
  beamData_ = std::move(beams);
}

// True also for a mesh that was built without cells, for which proxy() gives an empty view.
bool Grids::hasDim(std::uint64_t d) const { return meshes_.at(d) != nullptr; }

// The view owns nothing: its pointers lead into the arrays of this object and are valid only as
// long as those are. Without cells just the two dimensions are set.
GridProxy Grids::proxy(std::uint64_t d) const {
  const std::unique_ptr<GridArrays>& mesh = meshes_.at(d);
  GridProxy p;
  p.dimWorld = dimWorld_;
  p.dimMesh = d;
  if (!mesh || mesh->elementTypes.empty()) return p;
  p.numEntities = mesh->elementTypes.size();
  p.numNodes = mesh->coordinates.size() / dimWorld_;
  p.coordinates = mesh->coordinates.data();
  p.elementTypes = mesh->elementTypes.data();
  p.addresses = mesh->addresses.data();
  p.connectivity = mesh->connectivity.data();
  return p;
}

// No value means that no mesh of this dimension was built; otherwise there is one material per
// cell, in cell order.
const std::optional<std::vector<std::uint64_t>>& Grids::cellMaterials(std::uint64_t d) const {
  return cellMaterials_.at(d);
}

// Sorted and free of duplicates, with a value for the same dimensions as cellMaterials().
const std::optional<std::vector<std::uint64_t>>& Grids::materials(std::uint64_t d) const { return materials_.at(d); }

std::uint64_t Grids::numMaterials(std::uint64_t d) const {
  const auto& m = materials_.at(d);
  return m ? m->size() : 0;
}

// A material used in two dimensions counts twice, since the lists are distinct only within one
// dimension.
std::uint64_t Grids::numAllMaterials() const {
  std::uint64_t sum = 0;
  for (std::uint64_t d = 0; d < 4; ++d) sum += numMaterials(d);
  return sum;
}

}  // namespace app
