// The end-to-end output checks against output that the XDMF exporter writes
// here the way a conversion does: a faithful output passes, and each planted
// fault is reported with the field, the step and the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "app/ConversionCheck.h"
#include "app/ReferenceStats.h"
#include "io/H5TestSupport.h"
#include "io/MeshFixture.h"
#include "io/h5/Handle.h"
#include "io/xdmf/Exporter.h"

namespace {

namespace fs = std::filesystem;
using e2e::OutputLayout;
using korvelqd::io::xdmf::Exporter;
using nlohmann::json;

// Two states of three beams on four nodes, each beam with two integration
// points, and one part.
struct Sample {
  // Both states have their time here; the test that plants a wrong time changes the second entry
  // and expects 0.5 to be named as the right one.
  std::vector<double> times{0.0, 0.5};
  iotest::Mesh mesh = iotest::beams();
  std::vector<std::vector<double>> positions, velocity, axialForce, axialStress, alive, globals;

  // State 0 leaves the mesh coordinates as they are, so its displacement is zero. State 1 (k = 1)
  // moves each node by (0.25, 0.5, 0.75). The coordinates sum to 6 and the four nodes add 4 x 1.5,
  // so the positions of state 1 sum to 12, the total that the position fault then shifts.
  Sample() {
    for (double k : {0.0, 1.0}) {
      std::vector<double> p = mesh.coordinates;
      for (std::size_t i = 0; i < p.size(); ++i) p[i] += 0.25 * k * static_cast<double>(i % 3 + 1);
      positions.push_back(p);
      velocity.push_back({1.5 * k, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12.5 * k});
      axialForce.push_back({0.5 + k, -1.5 * k, 2});
      // For k = 1 this gives the point pairs (2, 3), (-2, 4.5) and (0.25, 0.75): their sum is 8.5
      // and the largest value 4.5, which the expected texts of the lost-point-value case quote.
      axialStress.push_back({1 + k, 3, -2, 4.5 * k, 0.25, 0.75});  // cell-major, two points each
      // The third beam changes from 1 to 0 in state 1, so the sum drops to 2 and the minimum to 0.
      // A lost deletion word therefore shows in both statistics.
      alive.push_back({1, 1, 1 - k});
      // kinetic, internal, total energy, velocity; the part's internal and
      // kinetic energy, velocity, mass and hourglass energy.
      globals.push_back({10.0 + k, 20.0 + k, 30.0 + 2 * k, 0.1, 0.2, 0.3 + k, 40.0 + k, 50.0 + k, 1, 2, 3,
                         7.0, 0.01 * k});
    }
  }
};

// Reduces the values to sum, minimum and maximum. A reference holds no single values, so two
// arrays with the same three numbers cannot be told apart by it.
json statsEntry(const std::vector<double>& v) {
  e2e::Stats s;
  s.add(v);
  return {{"sum", s.sum}, {"min", s.min}, {"max", s.max}};
}

// Applies `pick` to the values of one state at a time and stores one statistics entry per state,
// in state order. The shape is written as given and not compared with the number of values, so the
// caller has to keep both in step.
json perState(const std::vector<std::vector<double>>& steps, std::vector<int> shape,
              const std::function<std::vector<double>(const std::vector<double>&)>& pick) {
  json j{{"shape", shape}, {"per_state", json::array()}};
  for (const auto& s : steps) j["per_state"].push_back(statsEntry(pick(s)));
  return j;
}

// The returned function holds copies of `first` and `n` and stays valid after this call. The
// vector it is given must have at least first + n values: slice(12, 1) takes the last of the
// sample's 13 global values.
std::function<std::vector<double>(const std::vector<double>&)> slice(std::size_t first, std::size_t n) {
  return [=](const std::vector<double>& v) {
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(first),
                               v.begin() + static_cast<std::ptrdiff_t>(first + n));
  };
}

const auto whole = [](const std::vector<double>& v) { return v; };

// The reference.json that an independent reader would give for the sample.
json referenceOf(const Sample& s) {
  json ref;
  // One part gives 6 + 7 x 1 = 13 global values, the number that the sample stores per state.
  ref["control_words"] = {{"nglbv", 13}};
  ref["counts"] = {{"wordsize", 4}, {"NUMNP", 4}, {"n_solids", 0}, {"NELT", 0}, {"NEL4", 0}, {"NEL2", 3}};
  ref["n_states"] = 2;
  ref["times"] = s.times;
  const auto& c = s.mesh.coordinates;
  ref["static"]["node_coordinates"] = statsEntry(c);
  // First and last node are added to the object that already holds the statistics, so this has to
  // follow the assignment above, which would replace them.
  ref["static"]["node_coordinates"]["first"] = std::vector<double>(c.begin(), c.begin() + 3);
  ref["static"]["node_coordinates"]["last"] = std::vector<double>(c.end() - 3, c.end());
  json& st = ref["states"];
  // In spite of its name this array holds the positions, not the differences to the initial
  // coordinates. The output's "DeformedState" is its counterpart, and "Displacement" has to be
  // derived from it.
  st["node_displacement"] = perState(s.positions, {2, 4, 3}, whole);
  st["node_velocity"] = perState(s.velocity, {2, 4, 3}, whole);
  st["element_beam_axial_force"] = perState(s.axialForce, {2, 3}, whole);
  st["element_beam_axial_stress"] = perState(s.axialStress, {2, 3, 2}, whole);
  st["element_beam_is_alive"] = perState(s.alive, {2, 3}, whole);
  std::vector<std::vector<double>> times;
  // Each time becomes an array of one value, so that its sum, minimum and maximum are all the time
  // itself.
  for (double t : s.times) times.push_back({t});
  st["timesteps"] = perState(times, {2}, whole);
  st["global_kinetic_energy"] = perState(s.globals, {2}, slice(0, 1));
  st["global_internal_energy"] = perState(s.globals, {2}, slice(1, 1));
  st["global_total_energy"] = perState(s.globals, {2}, slice(2, 1));
  st["global_velocity"] = perState(s.globals, {2, 3}, slice(3, 3));
  // The part's values are stored by quantity: internal energy at 6, kinetic energy at 7, velocity
  // at 8 to 10, mass at 11 and hourglass energy at 12. writeOutput takes them from the same places
  // unless the interleaved fault is set.
  st["part_internal_energy"] = perState(s.globals, {2, 1}, slice(6, 1));
  st["part_kinetic_energy"] = perState(s.globals, {2, 1}, slice(7, 1));
  st["part_velocity"] = perState(s.globals, {2, 1, 3}, slice(8, 3));
  st["part_mass"] = perState(s.globals, {2, 1}, slice(11, 1));
  st["part_hourglass_energy"] = perState(s.globals, {2, 1}, slice(12, 1));
  return ref;
}

// Faults of the writing itself (faults of values are made in the sample).
struct Faults {
  bool displacementIsPosition = false;
  bool noVelocity = false;
  bool keepPointFields = false;
  bool interleavedPartValues = false;  // part values at V[6 + 7i + j]
  bool partTotalEnergy = false;        // an extra "total energy(PART_0)"
  bool firstStepOnly = false;
};

// Takes a pointer to one of the flags, so a row of the case table can name its fault directly; the
// other flags keep their default of false.
Faults with(bool Faults::*fault) {
  Faults f;
  f.*fault = true;
  return f;
}

// Writes the steps in order, each between beginStep and endStep. Step 0 holds the grid and the
// node ids, and step 1 links to them, so step 0 has to come first. The prefix and the digits for
// last step 1 must agree with the names that OutputLayout gives, or the checks would look for
// other groups and files.
void writeOutput(const Sample& s, const fs::path& base, bool split, const Faults& f) {
  Exporter x(base, ExportMode::Temporal | (split ? ExportMode::FilePerStep : ExportMode::SingleFile));
  x.setStepPrefix("d3plot_stp");
  x.setStepDigitsFor(1);
  const GridProxy proxy = s.mesh.proxy();
  x.setProxy(proxy);
  const auto scalar = AttributeKind::Scalar;
  for (std::uint64_t k = 0; k < (f.firstStepOnly ? 1u : 2u); ++k) {
    x.beginStep(k, s.times[k]);
    if (k == 0)
      x.writeGrid();
    else
      x.linkToGrid(0);
    x.writeField("DeformedState", EntityType::Node, AttributeKind::Vector, s.positions[k].data());
    std::vector<double> d = s.positions[k];
    // Left as they are, the values would be positions: value 3 of step 0 is then 1 where the
    // difference to the initial coordinate is 0.
    if (!f.displacementIsPosition)
      for (std::size_t i = 0; i < d.size(); ++i) d[i] -= s.mesh.coordinates[i];
    x.writeField("Displacement", EntityType::Node, AttributeKind::Vector, d.data());
    if (!f.noVelocity)
      x.writeField("Velocity", EntityType::Node, AttributeKind::Vector, s.velocity[k].data());
    const std::vector<std::int64_t> ids{1, 2, 3, 4};
    if (k == 0)
      x.writeField("globalDynaNodeIds", EntityType::Node, scalar, ids.data());
    else
      x.linkField("globalDynaNodeIds", EntityType::Node, scalar, 0);
    x.writeField("Axial force", EntityType::Cell, scalar, s.axialForce[k].data());
    x.writeField("NEL2_DELETION_TABLE", EntityType::Cell, scalar, s.alive[k].data());
    std::vector<double> avr, lo, hi, gp0, gp1;
    for (std::size_t e = 0; e < 3; ++e) {
      // The two points of beam e lie side by side at 2e and 2e + 1. For beam 1 of state 1 they are
      // -2 and 4.5, which gives average 1.25, minimum -2 and maximum 4.5. Twice the sum of the
      // three averages is again the sum over all points, 2 x 4.25 = 8.5.
      const double a = s.axialStress[k][2 * e], b = s.axialStress[k][2 * e + 1];
      avr.push_back((a + b) / 2);
      lo.push_back(std::min(a, b));
      hi.push_back(std::max(a, b));
      gp0.push_back(a);
      gp1.push_back(b);
    }
    x.writeField("AVR_Axial stress", EntityType::Cell, scalar, avr.data());
    x.writeField("MIN_Axial stress", EntityType::Cell, scalar, lo.data());
    x.writeField("MAX_Axial stress", EntityType::Cell, scalar, hi.data());
    if (f.keepPointFields) {
      x.writeField("GP0_Axial stress", EntityType::Cell, scalar, gp0.data());
      x.writeField("GP1_Axial stress", EntityType::Cell, scalar, gp1.data());
    }
    const std::vector<double>& v = s.globals[k];
    x.writeGlobalVars("time", scalar, &s.times[k], 1);
    x.writeGlobalVars("kinetic energy(PART_ALL)", scalar, &v[0], 1);
    x.writeGlobalVars("internal energy(PART_ALL)", scalar, &v[1], 1);
    x.writeGlobalVars("total energy(PART_ALL)", scalar, &v[2], 1);
    // The count is in vectors, not in numbers: one vector reads three values, v[3] to v[5].
    x.writeGlobalVars("rigid body velocity(PART_ALL)", AttributeKind::Vector, &v[3], 1);
    const bool il = f.interleavedPartValues;
    // With the interleaved fault the values are taken at 6, 7, 8, 9 to 11 and 12 in the order
    // kinetic, internal, hourglass, velocity, mass. In state 0 the kinetic energy then reads 40
    // instead of 50 and the mass 0 instead of 7.
    x.writeGlobalVars("kinetic energy(PART_0)", scalar, &v[il ? 6 : 7], 1);
    x.writeGlobalVars("internal energy(PART_0)", scalar, &v[il ? 7 : 6], 1);
    x.writeGlobalVars("hourglass energy(PART_0)", scalar, &v[il ? 8 : 12], 1);
    if (f.partTotalEnergy) x.writeGlobalVars("total energy(PART_0)", scalar, &v[12], 1);
    x.writeGlobalVars("rigid body velocity(PART_0)", AttributeKind::Vector, &v[il ? 9 : 8], 1);
    x.writeGlobalVars("mass(PART_0)", scalar, &v[il ? 12 : 11], 1);
    x.endStep();
  }
  x.unsetProxy();
  x.finish();
}

// An empty list gives an empty string, which a test can compare with "". The line end after each
// problem keeps a searched text from matching across two problems.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class ConversionCheck : public h5test::ScratchDir {
 protected:
  // Folder, base name and last step 1 repeat what the tests pass to writeOutput; a change there
  // needs the same change here.
  OutputLayout layout(bool split) const { return OutputLayout{dir() / "run", split, 1}; }
};

TEST(OutputLayoutNames, StepFilesAndGroupsOfBothModes) {
  // Last step 21 has two digits, so step 7 is padded to 07. In the split layout the file carries
  // the step's number, while the group inside is named as step 0 with the same padding, 00.
  const OutputLayout single{"/out/run", false, 21};
  EXPECT_EQ(single.h5File(7), "run.h5");
  EXPECT_EQ(single.stepGroup(7), "/d3plot_stp07");
  const OutputLayout split{"/out/run", true, 21};
  EXPECT_EQ(split.h5File(7), "run_d3plot_stp07.h5");
  EXPECT_EQ(split.stepGroup(7), "/d3plot_stp00");
  EXPECT_EQ((OutputLayout{"/out/run", true, 1}.h5File(1)), "run_d3plot_stp1.h5");
}

TEST_F(ConversionCheck, FaithfulOutputPassesInBothModes) {
  const Sample s;
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "single file");
    writeOutput(s, dir() / "run", split, {});
    const auto problems = e2e::checkConversion(referenceOf(s), layout(split));
    EXPECT_TRUE(problems.empty()) << joined(problems);
    // The scratch folder is emptied between the modes, so that files of the single-file run cannot
    // stand in for files that the split run fails to write.
    for (const auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
  }
}

TEST_F(ConversionCheck, PlantedFaultsAreReportedWithFieldStepAndValues) {
  struct Case {
    const char* what;
    // May be null for a fault of the writing itself; the loop tests it before the call.
    std::function<void(Sample&)> values;  // applied to the output only
    Faults faults;
    std::vector<std::string> expected;    // substrings of one reported problem each
  };
  const Case cases[] = {
      {"a position off in one node", [](Sample& s) { s.positions[1][4] += 1e-3; }, {},
       {"run.13.xdmf step 1 'DeformedState': sum 12.00"}},
      {"displacement holding the position", nullptr, with(&Faults::displacementIsPosition),
       {"step 0 'Displacement': value 3 is 1, position minus initial position is 0"}},
      {"a node result left out", nullptr, with(&Faults::noVelocity), {"step 0 'Velocity': not written"}},
      {"a wrong time", [](Sample& s) { s.times[1] = 0.625; }, {},
       {"step 1 'Time': 0.625, expected 0.5", "run.h5:/d3plot_stp1 Time': 0.625, expected 0.5",
        "step 1 'time': sum 0.625, expected 0.5"}},
      {"a largest point value lost", [](Sample& s) { s.axialStress[1][3] = 0.5; }, {},
       {"step 1 'Axial stress': sum 4.5, expected 8.5", "step 1 'Axial stress': max 3, expected 4.5"}},
      {"a deletion word lost", [](Sample& s) { s.alive[1][2] = 1; }, {},
       {"step 1 'NEL2_DELETION_TABLE': sum 3, expected 2",
        "step 1 'NEL2_DELETION_TABLE': min 1, expected 0"}},
      {"part values read interleaved", nullptr, with(&Faults::interleavedPartValues),
       {"step 0 'kinetic energy(PART_0)': sum 40, expected 50", "'mass(PART_0)': sum 0, expected 7"}},
      {"a part total energy", nullptr, with(&Faults::partTotalEnergy),
       {"'total energy(PART_0)': global variable not expected"}},
      {"per-point fields kept", nullptr, with(&Faults::keepPointFields),
       {"'GP1_Axial stress': per-point field kept"}},
      {"a step missing", nullptr, with(&Faults::firstStepOnly), {"run.13.xdmf: 1 steps, expected 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reference comes from an untouched sample and the output from a second one with the
    // fault. Made from the same sample, both would carry the wrong value and agree.
    const Sample reference;
    Sample written;
    if (c.values) c.values(written);
    writeOutput(written, dir() / "run", false, c.faults);
    const std::string problems = joined(e2e::checkConversion(referenceOf(reference), layout(false)));
    // A fault may give further problems beside the listed ones, for example a moved position also
    // changes the displacement. The listed texts have to be there; others are not held against the
    // case.
    for (const std::string& e : c.expected)
      EXPECT_NE(problems.find(e), std::string::npos) << e << "\nin:\n" << problems;
    for (const auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
  }
}

// Step 1 gets a grid of its own in place of the link, one coordinate moved.
void moveCoordinateOfStep1(const fs::path& file) {
  namespace h5 = korvelqd::io::h5;
  h5::File f(H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
  // The name has to be free before H5Ocopy can create it. Deleting the link removes the entry of
  // step 1 and leaves the grid of step 0 in place.
  ASSERT_GE(H5Ldelete(f.get(), "/d3plot_stp1/grid13", H5P_DEFAULT), 0);
  // The copy has datasets of its own, so the write below changes step 1 alone. A failed ASSERT
  // returns from this helper but does not stop the test that called it.
  ASSERT_GE(
      H5Ocopy(f.get(), "/d3plot_stp0/grid13", f.get(), "/d3plot_stp1/grid13", H5P_DEFAULT, H5P_DEFAULT), 0);
  h5::Dataset coords(H5Dopen2(f.get(), "/d3plot_stp1/grid13/coordinates", H5P_DEFAULT));
  std::vector<double> v(12);
  H5Dread(coords.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  // Value 4 is the y coordinate of the second node. It goes from 0 to 0.5, which raises the sum
  // from 6 to 6.5.
  v[4] = 0.5;
  ASSERT_GE(H5Dwrite(coords.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), 0);
}

TEST_F(ConversionCheck, AGridThatDiffersFromTheFirstStepsIsReported) {
  const Sample s;
  writeOutput(s, dir() / "run", false, {});
  moveCoordinateOfStep1(dir() / "run.h5");
  const std::string problems = joined(e2e::checkConversion(referenceOf(s), layout(false)));
  for (const char* e :
       {"step 1 'grid': differs from the grid of step 0", "step 1 'coordinates': sum 6.5, expected 6"})
    EXPECT_NE(problems.find(e), std::string::npos) << e << "\nin:\n" << problems;
  // Step 0 must stay without a problem; this also shows that the copy, not the shared grid, was
  // changed.
  EXPECT_EQ(problems.find("step 0 'coordinates'"), std::string::npos) << problems;
}

TEST_F(ConversionCheck, OutputStructureFaultsAreReported) {
  const Sample s;
  json ref = referenceOf(s);
  // Two kinds of leftover reference arrays: a name for which no output field is known, and a known
  // solid quantity although the sample has no solids. Both must be reported instead of being
  // passed over.
  ref["states"]["node_mass_scaling"] = ref["states"]["element_beam_is_alive"];
  ref["states"]["element_solid_stress"] = ref["states"]["element_beam_is_alive"];
  writeOutput(s, dir() / "run", true, {});
  fs::remove(dir() / "run_d3plot_stp1.h5");
  {
    // The inner block closes the stream, so the stray document is on disk before the check looks
    // for documents.
    std::ofstream stray(dir() / "run.23.xdmf");
    stray << "<Xdmf";
  }
  const std::string problems = joined(e2e::checkConversion(ref, layout(true)));
  for (const char* e : {"reference array 'node_mass_scaling' has no counterpart",
                        "reference array 'element_solid_stress' compared with no output",
                        "run.13.xdmf: cannot open", "run.23.xdmf: written, but no such mesh exists"})
    EXPECT_NE(problems.find(e), std::string::npos) << e << "\nin:\n" << problems;
}

}  // namespace

namespace {

// The sample's four nodes as nodes 1 to 4 of a model of five, its beams as
// the model's elements.
class FiveNodes : public e2e::ModelData {
 public:
  // Keeps its own copy of the sample, so the test can change the model's values after the output
  // was written without touching the source of the output or of the reference.
  explicit FiveNodes(const Sample& s) : s_(s) {}
  std::vector<double> coordinates() const override { return withFifth(s_.mesh.coordinates, 1); }
  std::vector<double> field(const std::string& name, std::size_t k) const override {
    if (name == "DeformedState") return withFifth(s_.positions[k], 1);
    if (name == "Velocity") return withFifth(s_.velocity[k], 0);
    // An empty result tells the check that the model has no such field.
    return {};
  }
  std::vector<std::vector<std::uint64_t>> cellNodes(int dimMesh) const override {
    return dimMesh == 1 ? beams : std::vector<std::vector<std::uint64_t>>{};
  }
  Sample s_;
  // Numbers count from 1, and the second beam runs from node 3 to node 2, in the order of the
  // mesh.
  std::vector<std::vector<std::uint64_t>> beams{{1, 2}, {3, 2}, {3, 4}};

 private:
  static std::vector<double> withFifth(std::vector<double> v, double x) {
    v.insert(v.end(), {x, x, x});
    return v;
  }
};

TEST_F(ConversionCheck, MeshIsComparedWithTheModelNodeByNodeAndCellByCell) {
  const Sample s;
  json ref = referenceOf(s);
  // The mesh now holds four of five nodes, so the statistics of the reference no longer speak for
  // it and the node data are compared with the model.
  ref["counts"]["NUMNP"] = 5;  // the reference's node values then cover a fifth node
  writeOutput(s, dir() / "run", false, {});
  FiveNodes model(s);
  EXPECT_EQ(joined(e2e::checkConversion(ref, layout(false), &model)), "");

  // The faults are put into the model, so the output's value comes first in the text and the
  // model's second. Value 7 is y of node 3 and value 11 is z of node 4: values and cells count
  // from 0, nodes from 1.
  model.s_.velocity[1][7] += 0.5;
  model.s_.mesh.coordinates[11] = -1;
  model.beams[2] = {3, 5};
  const std::string problems = joined(e2e::checkConversion(ref, layout(false), &model));
  for (const char* e : {"step 1 'Velocity': value 7 (node 3) is 8, the model's is 8.5",
                        "step 0 'coordinates': value 11 (node 4) is 0, the model's is -1",
                        "step 0 'topology': cell 2 has the nodes 3 4, its element the nodes 3 5"})
    EXPECT_NE(problems.find(e), std::string::npos) << e << "\nin:\n" << problems;
}

}  // namespace
