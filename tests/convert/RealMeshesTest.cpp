// Meshes and parts of the real LS-DYNA databases against their reference values
// (lasso-python test data, BSD-3-Clause; ansys example-data, MIT).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "D3plotMeshes.h"
#include "support/DataDir.h"

using ET = qdcore::grid::ElementType;
using testing::Each;
using testing::ElementsAre;

namespace {

// Databases whose geometry the readers take (SPH particles are refused).
std::vector<std::string> meshDatabases() {
  std::vector<std::string> names;
  for (const std::string& name : testsupport::databaseNames())
    if (testsupport::reference(name)["counts"]["NMSPH"].get<std::int64_t>() == 0) names.push_back(name);
  return names;
}

// The stored node positions (0-based) of cell i, rebuilt from the nodes the
// mesh writes for its type.
std::vector<std::int64_t> storedNodes(const app::Grids& grids, std::uint64_t d, std::uint64_t i) {
  const GridProxy p = grids.proxy(d);
  const NodeMapView map = grids.nodeMapper().view(d);
  std::vector<std::int64_t> w;
  // Three numberings meet here: the cell lists local mesh nodes, the map turns them into database
  // node numbers from 1, and the reference counts from 0.
  for (std::uint64_t local : korvel::grid::proxy::entityNodes(i, p)) w.push_back(map.nodeNumber(local) - 1);
  // Puts back the repeated nodes that the mesh drops. A solid stored as 0 1 2 3 4 4 5 5 becomes
  // the prism 0 1 4 3 2 5, and the Prism6 case reverses that reordering. Types in the default case
  // are compared in the order the mesh gives them.
  switch (p.elementTypes[i]) {
    case ET::Tetra4:
      return {w[0], w[1], w[2], w[3], w[3], w[3], w[3], w[3]};
    case ET::Prism6:
      return {w[0], w[1], w[4], w[3], w[2], w[2], w[5], w[5]};
    case ET::Tria3:
      return {w[0], w[1], w[2], w[2]};
    default:
      return w;
  }
}

// Sum, minimum, maximum, first and last row of a "static" reference entry.
void expectRows(const std::vector<std::vector<std::int64_t>>& rows, const nlohmann::json& ref) {
  // The assertions leave this helper but not the calling test. The check for empty rows has to
  // come before rows[0][0] is read.
  ASSERT_EQ(rows.size(), ref["shape"][0].get<std::size_t>());
  ASSERT_FALSE(rows.empty());
  std::int64_t sum = 0, lo = rows[0][0], hi = rows[0][0];
  for (const auto& r : rows)
    for (std::int64_t v : r) {
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // The integer sum is compared exactly with a double, which holds whole numbers without loss up
  // to 2^53.
  EXPECT_EQ(sum, ref["sum"].get<double>());
  EXPECT_EQ(lo, ref["min"].get<double>());
  EXPECT_EQ(hi, ref["max"].get<double>());
  // Node rows are arrays in the reference, while material rows are plain numbers. The latter are
  // wrapped into one-element vectors so that both kinds compare alike.
  const auto row = [](const nlohmann::json& j) {
    return j.is_array() ? j.get<std::vector<std::int64_t>>() : std::vector<std::int64_t>{j.get<std::int64_t>()};
  };
  EXPECT_EQ(rows.front(), row(ref["first"]));
  EXPECT_EQ(rows.back(), row(ref["last"]));
}

// Ties a mesh dimension to its reference entries: name "solid" leads to the keys
// element_solid_node_indexes and element_solid_part_indexes.
struct ElementClass {
  const char* name;  // in the reference keys
  std::uint64_t dim;
  std::size_t columns;  // node positions compared
};
constexpr ElementClass kClasses[] = {{"solid", 3, 8}, {"shell", 2, 4}, {"beam", 1, 2}};

}  // namespace

TEST(RealMeshes, CellsNodesAndMaterialsEqualTheReference) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string& name : meshDatabases()) {
    SCOPED_TRACE(name);
    const nlohmann::json ref = testsupport::reference(name);
    const nlohmann::json& st = ref["static"];
    const meshtest::Database db(testsupport::dataRoot(name));
    const app::Grids& g = db.grids;
    // Dimension 0 is the particle mesh, which none of these databases may produce.
    EXPECT_FALSE(g.hasDim(0));
    for (const ElementClass& cls : kClasses) {
      SCOPED_TRACE(cls.name);
      const std::string key = std::string("element_") + cls.name;
      // Checks both directions: a mesh must exist exactly when the reference has such elements. It
      // is an assertion because the lookups below need both sides.
      ASSERT_EQ(g.hasDim(cls.dim), st.contains(key + "_node_indexes"));
      if (!g.hasDim(cls.dim)) continue;
      const GridProxy p = g.proxy(cls.dim);

      std::vector<std::vector<std::int64_t>> rows, materials;
      for (std::uint64_t i = 0; i < p.numEntities; ++i) {
        rows.push_back(storedNodes(g, cls.dim, i));
        // Materials count from 1 in the mesh and from 0 in the reference. Each cell gives a row of
        // one value so that expectRows can take it.
        materials.push_back({static_cast<std::int64_t>(g.cellMaterials(cls.dim)->at(i)) - 1});
      }
      if (cls.dim == 1) {
        // Beam rows also hold the orientation node and words 4 and 5.
        const auto first = st[key + "_node_indexes"]["first"].get<std::vector<std::int64_t>>();
        EXPECT_EQ(rows.front(), std::vector<std::int64_t>(first.begin(), first.begin() + 2));
        EXPECT_EQ(rows.size(), st[key + "_node_indexes"]["shape"][0].get<std::size_t>());
      } else {
        expectRows(rows, st[key + "_node_indexes"]);
      }
      expectRows(materials, st[key + "_part_indexes"]);

      // Every local node is used by a cell, and carries its node's coordinates.
      std::set<std::uint64_t> used(p.connectivity, p.connectivity + korvel::grid::proxy::connectivitySize(p));
      // Together with the next check this proves the numbering has no gaps: 8 distinct values with
      // a maximum of 7 can only be 0 to 7.
      EXPECT_EQ(used.size(), p.numNodes);
      EXPECT_EQ(*used.rbegin() + 1, p.numNodes);
      const NodeMapView map = g.nodeMapper().view(cls.dim);
      const nlohmann::json& coords = st["node_coordinates"];
      const auto numNP = coords["shape"][0].get<std::int64_t>();
      const auto node = [&](std::uint64_t k) {
        return std::vector<double>(p.coordinates + 3 * k, p.coordinates + 3 * k + 3);
      };
      // The tolerance is relative for coordinates above 1 in size and absolute below, so values at
      // or near zero do not demand an exact match.
      const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        for (std::size_t c = 0; c < 3; ++c)
          if (std::abs(a[c] - b[c]) > 1e-6 * std::max(1.0, std::abs(b[c]))) return false;
        return true;
      };
      // The reference is used for the first node, the last node and the sum of all coordinates. An
      // end of the mesh can be compared only if its local node is that very database node; a mesh
      // that starts at a later node skips this check.
      if (map.nodeNumber(0) == 1) {
        EXPECT_TRUE(near(node(0), coords["first"].get<std::vector<double>>()));
      }
      if (map.nodeNumber(p.numNodes - 1) == numNP) {
        EXPECT_TRUE(near(node(p.numNodes - 1), coords["last"].get<std::vector<double>>()));
      }
      // The sum covers the whole database, so it is comparable only when the mesh uses every node.
      if (static_cast<std::int64_t>(p.numNodes) == numNP) {
        double sum = 0.0;
        for (std::uint64_t k = 0; k < p.numNodes * 3; ++k) sum += p.coordinates[k];
        EXPECT_NEAR(sum, coords["sum"].get<double>(), 1e-6 * std::max(1.0, std::abs(coords["sum"].get<double>())));
      }
    }
  }
}

// LS-DYNA's linear tetrahedra, stored as 8-node solids with node 4 repeated.
TEST(RealMeshes, DegenerateSolidsBecomeTetrahedra) {
  VEXMORA_REQUIRE_DATA();
  const meshtest::Database db(testsupport::dataRoot("tets-degenerate"));
  const GridProxy p = db.grids.proxy(3);
  EXPECT_EQ(p.numEntities, 548u);
  EXPECT_THAT(std::vector<ET>(p.elementTypes, p.elementTypes + p.numEntities), Each(ET::Tetra4));
  // Four entries per cell, 2192 in all, show that the repeated nodes are gone from the
  // connectivity and not merely hidden by the type.
  EXPECT_EQ(korvel::grid::proxy::connectivitySize(p), 4u * 548u);
}

TEST(RealMeshes, BeamRecord) {
  VEXMORA_REQUIRE_DATA();
  const nlohmann::json ref = testsupport::reference("beam-ip");
  const meshtest::Database db(testsupport::dataRoot("beam-ip"));
  // Reference rows hold every word minus one: nodes 1, 2, 3 and words 4, 5.
  const auto row = ref["static"]["element_beam_node_indexes"]["first"].get<std::vector<std::int64_t>>();
  // Adding one restores the words as stored. Word 4 packs two values: the low six bits are the
  // type and the rest divides the width. With 3201 = 50 * 64 + 1 the type is 1 and the divisor 50.
  const std::int64_t w4 = row[3] + 1, w5 = row[4] + 1;
  const auto c = ref["static"]["node_coordinates"];
  const auto a = c["first"].get<std::vector<double>>(), b = c["last"].get<std::vector<double>>();
  // The beam's ends are taken to be the first and last node of the database, the two whose
  // coordinates the reference lists.
  const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  // Guards the dereference on the next line.
  ASSERT_TRUE(db.grids.beamData());
  const app::BeamData& beams = *db.grids.beamData();
  // ElementsAre with one value also checks that there is exactly one beam. It compares doubles
  // exactly, so the expected width and height below must be computed in the same order of
  // operations as the result.
  EXPECT_THAT(beams.length, ElementsAre(length));
  EXPECT_THAT(beams.width, ElementsAre(100.0 * length / static_cast<double>(w4 >> 6)));
  EXPECT_THAT(beams.height, ElementsAre(100.0 * length / static_cast<double>(w5)));
  EXPECT_THAT(beams.type, ElementsAre(w4 & 63));
  EXPECT_THAT(beams.matid, ElementsAre(ref["static"]["element_beam_part_indexes"]["first"].get<std::int64_t>() + 1));
  EXPECT_THAT(beams.orientationNode, ElementsAre(row[2] + 1));
}

// Part ids, names and membership of every cell, with the part ids that
// LS-DYNA writes into the part titles.
TEST(RealMeshes, Parts) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string& name : meshDatabases()) {
    SCOPED_TRACE(name);
    const nlohmann::json ref = testsupport::reference(name);
    const nlohmann::json& parts = ref["parts"];
    const meshtest::Database db(testsupport::dataRoot(name));
    const auto titleIds = parts["part_titles_ids"].get<std::vector<std::int64_t>>();
    const auto titles = parts["part_titles"].get<std::vector<std::string>>();
    // Part ids by internal part number (from 1).
    const std::vector<std::int64_t> partIds =
        parts.contains("part_ids") ? parts["part_ids"].get<std::vector<std::int64_t>>() : titleIds;

    std::map<std::uint64_t, std::string> names;  // by internal part number
    for (std::size_t m = 0; m < titleIds.size(); ++m) {
      // The position of the title's id in partIds, plus one. With ids 10, 20 and a first title for
      // 20, internal part 2 is named Part1(...). Without part_ids the titles serve as the table,
      // so distinct ids give m + 1.
      const auto internal = static_cast<std::uint64_t>(
          std::find(partIds.begin(), partIds.end(), titleIds[m]) - partIds.begin() + 1);
      names[internal] = "Part" + std::to_string(m + 1) + (titles[m].empty() ? "" : "(" + titles[m] + ")");
    }
    const PartInfo& info = db.parts.partInfo();
    // Equal sizes, together with names.at() for each key below, mean that both maps hold the same
    // internal numbers.
    ASSERT_EQ(info.size(), names.size());
    for (const auto& [key, entry] : info) {
      EXPECT_EQ(entry.name, names.at(key));
      EXPECT_EQ(entry.partId, partIds.at(key - 1));
    }

    for (std::uint64_t d = 0; d < 4; ++d) {
      ASSERT_EQ(db.parts.hasDim(d), db.grids.hasDim(d)) << d;
      if (!db.parts.hasDim(d)) continue;
      const std::vector<std::uint64_t>& cells = *db.grids.cellMaterials(d);
      const std::vector<std::uint64_t>& materials = *db.grids.materials(d);
      // One entry more than there are materials, because entry 0 is PartID. Entry k therefore
      // belongs to materials[k - 1].
      ASSERT_EQ(db.parts.size(d), materials.size() + 1);
      EXPECT_EQ(db.parts.name(d, 0), "PartID");
      std::vector<double> memberships(cells.size(), 0.0);
      for (std::uint64_t k = 1; k < db.parts.size(d); ++k) {
        EXPECT_EQ(db.parts.name(d, k), names.at(materials[k - 1]));
        const std::vector<double>& member = db.parts.data(d, k);
        for (std::size_t i = 0; i < cells.size(); ++i) memberships[i] += member[i];
      }
      // Memberships are zeros and ones, so an exact sum of 1 means each cell lies in a single
      // part.
      EXPECT_THAT(memberships, Each(1.0));
      // The cell's material counts from 1 and indexes the zero-based id table.
      for (std::size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(db.parts.data(d, 0)[i], static_cast<double>(partIds.at(cells[i] - 1))) << "cell " << i;
    }
  }
}
