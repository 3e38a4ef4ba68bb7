/*
 * Checks which fields of a state a view over one mesh selects, and how it lays solid and thick
 * shell results over a common mesh. A view is built from the mesh dimension, its node and cell
 * counts, the state and, optionally, the number of thick shells at the end of the cells. Fields
 * that already fit are shared with the state, in its order; fields of one class are joined with
 * their partner or padded with NaN on the other class's cells. Most cases use hand-made states,
 * and one writes a database and reads it back, to tie the view to the names the reader really
 * gives.
 */
#include "d3plot/StateViewer.h"

#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HandMadeState.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "support/D3plotWriter.h"

using handmade::cells;
using handmade::expectValues;
using handmade::nodes;
using handmade::State;
using handmade::NaN;
using testing::ElementsAre;

namespace {

// Keeps the view's order and repeated names, so the checks cover both.
std::vector<std::string> selected(const StateViewer& v) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(f->name);
  return out;
}

// Returns the first match, so a later field of the same name has to be reached by its position.
// The view should outlive the reference, as it shares ownership of the field. A missing name
// throws, which ends the test with the name in the message.
const handmade::Field& pick(const StateViewer& v, const std::string& name) {
  for (const auto& f : v)
    if (f->name == name) return *f;
  throw std::runtime_error("not selected: " + name);
}


TEST(StateViewer, SelectsCellFieldsByDimensionAndCountAndNodeFieldsByExactCount) {
  // Shell mesh: 3 nodes, 2 cells.
  State s = handmade::state({
      nodes("DeformedState", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
      nodes("NODAL_DELETION_TABLE", 1, {1, 1, 1, 1}),  // all nodes of the model: not this mesh's
      nodes("Short", 3, {1, 2, 3}),
      cells(3, "Stress", 1, {1, 2}),  // same count, other dimension
      cells(2, "Mx", 1, {1, 2}),
      cells(2, "Stress(mid)", 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
      cells(2, "Thickness", 1, {1, 2, 3}),
      cells(1, "Axial force", 1, {1, 2}),
      nodes("Temperature", 1, {20, 21, 22}),
  });
  // Values divided by components must give the count: "Short" has 3 / 3 = 1 node instead of 3, and
  // "Thickness" has 3 cells instead of 2. "Stress" and "Axial force" have the right count but
  // belong to dimensions 3 and 1.
  const StateViewer v(2, 3, 2, s);
  EXPECT_THAT(selected(v), ElementsAre("DeformedState", "Mx", "Stress(mid)", "Temperature"));
  EXPECT_EQ(v.size(), 4u);
  // References to the state's own fields; nothing is copied.
  EXPECT_EQ(v.begin()->get(), s.fields[0].get());
  // One owner is the state, the other the view.
  EXPECT_EQ(v.begin()->use_count(), 2);

  // The same fields on the solid mesh of 2 cells and 4 nodes.
  const StateViewer solids(3, 4, 2, s);
  // The same rule with other numbers: four nodes now match the deletion table's four values and
  // shut out the three-node fields.
  EXPECT_THAT(selected(solids), ElementsAre("NODAL_DELETION_TABLE", "Stress"));

  // A mesh without nodes and cells takes only fields without values.
  State e = handmade::state({nodes("Empty", 3, {}), nodes("Full", 1, {1}), cells(2, "NoCells", 6, {}),
                             cells(3, "Other", 6, {})});
  EXPECT_THAT(selected(StateViewer(2, 0, 0, e)), ElementsAre("Empty", "NoCells"));
  const State none;
  // Without fields the view is empty, whatever counts the mesh has.
  EXPECT_EQ(StateViewer(0, 5, 5, none).size(), 0u);
}

TEST(StateViewer, JoinsSolidAndThickShellFieldsInMeshOrder) {
  // Solid mesh: 2 solids, then 1 thick shell.
  State s = handmade::state({
      nodes("DeformedState", 3, {1, 2, 3}),
      cells(3, "Stress", 2, {1, 2, 3, 4}),
      cells(3, "Stress(mid)", 2, {5, 6}),
      cells(2, "Mx", 1, {1, 2, 3}),  // shells: never joined
      cells(3, "NEL8_DELETION_TABLE", 1, {1, 0}),
      cells(3, "NELT_DELETION_TABLE", 1, {1}),
      cells(3, "LSDYNA_THICK", 1, {30}),  // same name on both classes
      cells(3, "LSDYNA_THICK", 3, {1, 2, 3, 4, 5, 6}),  // other components: its own field
      cells(3, "LSDYNA_THICK", 1, {10, 20}),
      cells(3, "PartID", 1, {7, 8, 9}),  // already over the mesh
      cells(3, "Odd", 1, {1, 2, 3, 4}),
  });
  // Of the three cells the last is a thick shell, so two value groups mean solids, one means thick
  // shells and three the whole mesh. "Odd" has four groups, fits none of these and is dropped.
  const StateViewer v(3, 1, 3, s, 1);
  EXPECT_THAT(selected(v), ElementsAre("DeformedState", "Stress", "Stress(mid)", "NEL8_DELETION_TABLE",
                                       "NELT_DELETION_TABLE", "LSDYNA_THICK", "LSDYNA_THICK", "PartID"));
  expectValues(pick(v, "Stress").data, {1, 2, 3, 4, NaN, NaN});
  // Two values of two components are one group, so it goes to the third cell, behind four NaN for
  // the two solids.
  expectValues(pick(v, "Stress(mid)").data, {NaN, NaN, NaN, NaN, 5, 6});
  expectValues(pick(v, "NEL8_DELETION_TABLE").data, {1, 0, NaN});
  expectValues(pick(v, "NELT_DELETION_TABLE").data, {NaN, NaN, 1});
  // The joined field stands where its first part stood in the state, ahead of the three-component
  // field of the same name. That part was the thick shell's 30, yet the solids' 10 and 20 come
  // first, because values follow the cells and not the order of the parts.
  const auto& joined = **(v.begin() + 5);
  expectValues(joined.data, {10, 20, 30});
  EXPECT_EQ(joined.entity, EntityType::Cell);
  EXPECT_EQ(joined.dimFrom, 3);
  EXPECT_THAT(joined.dims, ElementsAre(1u));
  // A different number of components prevents a join, so this one is padded alone: six values for
  // the solids, three NaN for the thick shell.
  expectValues((*(v.begin() + 6))->data, {1, 2, 3, 4, 5, 6, NaN, NaN, NaN});
  // A field that covers all three cells is passed on as the same object.
  EXPECT_EQ((v.begin() + 7)->get(), s.fields[9].get());

  // Without thick shells the solid fields fit the mesh as they are.
  State solidsOnly = handmade::state({cells(3, "Stress", 2, {1, 2, 3, 4})});
  const StateViewer plain(3, 0, 2, solidsOnly);
  EXPECT_EQ(plain.begin()->get(), solidsOnly.fields[0].get());
}

TEST(StateViewer, TellsClassesOfEqualSizeByName) {
  // One solid and one thick shell: every single-class field has one value group.
  State s = handmade::state({
      cells(3, "Stress", 6, {1, 1, 1, 1, 1, 1}),
      cells(3, "PlasticStrain", 1, {2}),
      cells(3, "Stress(mid)", 6, {3, 3, 3, 3, 3, 3}),
      cells(3, "StrainEnergyDensity", 1, {4}),
      cells(3, "LSDYNA_X", 1, {5}),
      cells(3, "LSDYNA_X", 1, {6}),
      cells(3, "NEL8_DELETION_TABLE", 1, {7}),
      cells(3, "NELT_DELETION_TABLE", 1, {8}),
  });
  // Two cells with one thick shell leave one solid, so the number of groups no longer tells the
  // classes apart and the name has to. "Stress" and "PlasticStrain" go to the solid, "Stress(mid)"
  // and "StrainEnergyDensity" to the thick shell.
  const StateViewer v(3, 0, 2, s, 1);
  EXPECT_THAT(selected(v), ElementsAre("Stress", "PlasticStrain", "Stress(mid)", "StrainEnergyDensity", "LSDYNA_X",
                                       "NEL8_DELETION_TABLE", "NELT_DELETION_TABLE"));
  expectValues(pick(v, "Stress").data, {1, 1, 1, 1, 1, 1, NaN, NaN, NaN, NaN, NaN, NaN});
  expectValues(pick(v, "PlasticStrain").data, {2, NaN});
  expectValues(pick(v, "Stress(mid)").data, {NaN, NaN, NaN, NaN, NaN, NaN, 3, 3, 3, 3, 3, 3});
  expectValues(pick(v, "StrainEnergyDensity").data, {NaN, 4});
  // A name that fits either class is settled by order: the first of the pair is the solid's, the
  // second the thick shell's.
  expectValues(pick(v, "LSDYNA_X").data, {5, 6});
  expectValues(pick(v, "NEL8_DELETION_TABLE").data, {7, NaN});
  expectValues(pick(v, "NELT_DELETION_TABLE").data, {NaN, 8});
}

// One solid and one thick shell as the state reader makes them: every field of
// either class reaches the solid mesh, on the cells of its class.
TEST(StateViewer, PlacesTheReadersSolidAndThickShellResultsOnTheirCells) {
  // Both word sizes must give the same fields and values.
  for (int ws : {4, 8}) {
    SCOPED_TRACE(ws);
    fixture::TempDir dir;
    fixture::D3plotWriter w(ws);
    // The corners of a unit cube, x running fastest: n = 5 gives (1, 0, 1).
    for (int n = 0; n < 8; ++n) w.model.nodes.push_back({double(n % 2), double(n / 2 % 2), double(n / 4)});
    // Node 3 is (0, 1, 0) and node 4 is (1, 1, 0), so 1, 2, 4, 3 walks around the face instead of
    // crossing it. Both elements use the same eight nodes.
    w.model.solids = {{{1, 2, 4, 3, 5, 6, 8, 7}, 1}};
    w.model.thickShells = {{{1, 2, 4, 3, 5, 6, 8, 7}, 2}};
    fixture::State st;
    st.time = 1.0;
    st.globals.assign(7, 0.0);  // more than 6: element results present
    for (int n = 0; n < 8; ++n) st.displacements.push_back({0, 0, 0});
    st.solids = {fixture::solidResult({{{1, 2, 3, 4, 5, 6}, 7, {}}})};
    // Each group has its own range of numbers, so values that land in the wrong field show up: the
    // third layer's 31 to 36 must return as "Stress(outer)".
    st.thickShells = {fixture::thickShellResult({{{{11, 12, 13, 14, 15, 16}, 17, {}},
                                                  {{21, 22, 23, 24, 25, 26}, 27, {}},
                                                  {{31, 32, 33, 34, 35, 36}, 37, {}}},
                                                 std::array<double, 12>{41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52},
                                                 {60}})};
    st.solidDeletion = {1};
    // 0.5 is exact in 4-byte and 8-byte reals, so one expected value serves both word sizes.
    st.thickShellDeletion = {0.5};
    w.states = {st};
    const auto root = dir.path() / "d3plot";
    w.write(root);

    const d3plot::HeaderParser header(root);
    const FileHandler files(root, header.wordSize());
    const AddressHandler address(header.header(), header.extraHeader(), header.desHandler());
    const d3plot::StateParser states(files, address);
    // Node numbers start at 1 here. The map view gets a pointer into this vector, which therefore
    // has to live through the read.
    const std::vector<std::int64_t> used = {1, 2, 3, 4, 5, 6, 7, 8};
    const State s = states.readState(states.locate(0), NodeMapView{used.data(), 8, 8});

    const StateViewer v(3, 8, 2, s, 1);
    EXPECT_THAT(selected(v),
                ElementsAre("DeformedState", "Stress", "PlasticStrain", "Stress(mid)", "EffPlasticStrain(mid)",
                            "Stress(inner)", "EffPlasticStrain(inner)", "Stress(outer)", "EffPlasticStrain(outer)",
                            "Strain(inner)", "Strain(outer)", "StrainEnergyDensity", "NEL8_DELETION_TABLE",
                            "NELT_DELETION_TABLE"));
    for (const auto& f : v) {
      if (f->entity != EntityType::Cell) continue;
      // These three belong to the solid; every other cell field must come from the thick shell.
      const bool solid = f->name == "Stress" || f->name == "PlasticStrain" || f->name == "NEL8_DELETION_TABLE";
      const std::size_t d = f->dims.front();
      ASSERT_EQ(f->data.size(), 2 * d) << f->name;
      for (std::size_t c = 0; c < d; ++c) {
        // The solid is cell 0 and the thick shell cell 1. With six components, values 0 to 5
        // belong to the first and 6 to 11 to the second, and exactly one of the halves must be
        // NaN.
        EXPECT_EQ(std::isnan(f->data[c]), !solid) << f->name;
        EXPECT_EQ(std::isnan(f->data[d + c]), solid) << f->name;
      }
    }
    expectValues(pick(v, "Stress").data, {1, 2, 3, 4, 5, 6, NaN, NaN, NaN, NaN, NaN, NaN});
    expectValues(pick(v, "Stress(outer)").data, {NaN, NaN, NaN, NaN, NaN, NaN, 31, 32, 33, 34, 35, 36});
    expectValues(pick(v, "StrainEnergyDensity").data, {NaN, 60});
    expectValues(pick(v, "NELT_DELETION_TABLE").data, {NaN, 0.5});
  }
}

TEST(StateViewer, JoinedFieldLinksOnlyWhereEveryPartLinksToTheSameStep) {
  State s = handmade::state({
      cells(3, "A", 1, {1, 2}), cells(3, "A", 1, {3}),  // both to step 4
      cells(3, "B", 1, {1, 2}), cells(3, "B", 1, {3}),  // steps 4 and 5
      cells(3, "C", 1, {1, 2}),                         // widened, to step 4
      cells(3, "D", 1, {1, 2}), cells(3, "D", 1, {3}),  // only one part linked
  });
  // Fields 0 and 1 are the parts of A, 2 and 3 those of B, 4 is C, and 5 is the first part of D,
  // whose second part stays without a link.
  for (std::size_t i : {0, 1, 2, 4, 5}) s.fields[i]->link.to(4);
  s.fields[3]->link.to(5);
  const StateViewer v(3, 0, 3, s, 1);
  ASSERT_THAT(selected(v), ElementsAre("A", "B", "C", "D"));
  EXPECT_EQ(pick(v, "A").link.target(), 4u);
  // Steps 4 and 5 disagree, so the joined field gets no link rather than that of one part.
  EXPECT_FALSE(pick(v, "B").link.active());
  // Padding does not count as a part, so a lone field keeps its link.
  EXPECT_EQ(pick(v, "C").link.target(), 4u);
  EXPECT_FALSE(pick(v, "D").link.active());
}

TEST(StateViewer, RejectsThickShellsOutsideTheSolidMesh) {
  const State s;
  // Three thick shells cannot be the tail of two cells; the number of solids would be -1.
  EXPECT_THROW(StateViewer(3, 0, 2, s, 3), std::runtime_error);
  try {
    StateViewer(2, 0, 2, s, 1);
    // Reached only if the constructor accepts the arguments; without it, a missing exception would
    // pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "StateViewer::StateViewer: thick shells belong to the mesh of dimension 3, not 2");
  }
}

TEST(StateViewer, PrintsItsCountsAndEverySelectedField) {
  // Both fields have one value for the one cell, so the dimension alone keeps "Skip" out of the
  // printout.
  State s = handmade::state({cells(2, "Mx", 1, {1}), cells(3, "Skip", 1, {1})});
  s.fields[0]->link.to(2);
  std::ostringstream out;
  // The last count is 1 although the state holds two fields. The text is compared whole, so the
  // trailing spaces after dims and the blank line after the field count too.
  out << StateViewer(2, 0, 1, s);
  EXPECT_EQ(out.str(),
            "StateViewer.dimFrom     = 2\n"
            "StateViewer.numNodes    = 0\n"
            "StateViewer.numElements = 1\n"
            "StateViewer.numStates   = 1\n"
            "field.entity      = Cell\n"
            "field.name        = Mx\n"
            "field.dimFrom     = 2\n"
            "field.dimTo       = 3\n"
            "field.rank        = 1\n"
            "field.dims        = 1  \n"
            "field.data.size() = 1\n"
            "link              = 2\n"
            "\n");
}

}  // namespace
