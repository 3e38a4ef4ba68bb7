// Element results of whole states, read through the state parser from fixture
// databases and from the real databases.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "d3plot/Database.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "support/D3plotWriter.h"
#include "support/DataDir.h"
#include "support/ErrorText.h"

namespace {

using d3plot::detail::Field;
using d3plot::detail::State;
using testing::AllOf;
using testing::HasSubstr;

// The readers of one database, in the order the driver builds them.
struct Database {
  // Opens the database once and binds the reader references to what it returns, so a test reaches
  // the parsers through the same object that owns them.
  explicit Database(const std::filesystem::path& root)
      : db(root), header(db.headerParser()), files(db.files()), layout(db.address()), states(db.states()) {}

  // Locates the state first and then reads it. The node map is passed empty, as the tests here
  // look at element data.
  State read(std::int64_t i) const { return states.readState(states.locate(i), NodeMapView{}); }

  // Has to stay the first member: members are initialised in the order of declaration, and the
  // references below are obtained from it.
  d3plot::Database db;
  const d3plot::HeaderParser& header;
  const FileHandler& files;
  const AddressHandler& layout;
  const d3plot::StateParser& states;
};

// The pointers refer to fields held by the state, so the State has to outlive the returned vector.
// The order of the state is kept.
std::vector<const Field*> cellFields(const State& s) {
  std::vector<const Field*> out;
  for (const auto& f : s.fields)
    if (f->entity == EntityType::Cell) out.push_back(f.get());
  return out;
}

// Solids and thick shells both have dimFrom 3; telling them apart takes isThick() as well.
std::vector<const Field*> fieldsFrom(const State& s, std::int64_t dimFrom) {
  std::vector<const Field*> out;
  for (const Field* f : cellFields(s))
    if (f->dimFrom == dimFrom) out.push_back(f);
  return out;
}

// ---- fixture databases -------------------------------------------------------

// A value unique to state, class, element and word, exact in single precision.
double word(int state, int cls, std::int64_t e, std::int64_t w) {
  // The factors keep the ranges apart as long as a record has fewer than 150 words and a class few
  // elements. word(1, 3, 2, 5) is 10000 + 6000 + 300 + 5 + 0.25 = 16305.25. A field read from the
  // wrong place therefore shows which state, class, element and word it came from.
  return state * 10000.0 + cls * 2000.0 + static_cast<double>(e) * 150.0 + static_cast<double>(w) + 0.25;
}

// One inner vector per element, the shape in which the fixture writer takes its data. A count of 0
// gives an empty block.
std::vector<std::vector<double>> elementWords(int state, int cls, std::size_t count, std::int64_t perElement) {
  std::vector<std::vector<double>> out(count);
  for (std::size_t e = 0; e < count; ++e)
    for (std::int64_t w = 0; w < perElement; ++w) out[e].push_back(word(state, cls, static_cast<std::int64_t>(e), w));
  return out;
}

// Words per element of each class; 0: no element of the class.
struct Config {
  std::string label;
  // A non-zero length does two things in writer(): it adds elements of that class to the model and
  // sets how many words their records get.
  std::int64_t solid = 0, thickShell = 0, beam = 0, shell = 0;
  // Thick shells are affected too, since their layout depends on the same point count; the refusal
  // of five thick-shell points relies on it.
  std::int64_t shellPoints = 3;
  std::map<int, std::int64_t> set;  // control words set on top of what the data give
  bool tet10 = false;               // solids written as 10-node tetrahedra (NEL8 < 0)
};

// Builds a small model with fixed element counts: 3 solids, 2 thick shells, 2 beams and 4 shells.
// The tests pass these counts to expectWordsOfClass as literals, so a change here has to be
// repeated there.
fixture::D3plotWriter writer(int wordSize, const Config& c, int numStates = 2) {
  fixture::D3plotWriter w(wordSize);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Node numbers count from 1 and refer to the eight corners listed above. The elements share
  // them, since the results under test do not depend on geometry.
  const fixture::Solid hexa{{1, 2, 3, 4, 5, 6, 7, 8}, 1};
  if (c.solid) w.model.solids = {hexa, hexa, hexa};
  // One pair of extra nodes for each of the three solids, so the element count stays 3 while NEL8
  // becomes negative.
  if (c.tet10) w.model.tet10 = {{5, 6}, {6, 7}, {7, 8}};
  if (c.thickShell) w.model.thickShells = {hexa, hexa};
  if (c.beam) w.model.beams = {{1, 2, 3, 0, 0, 2}, {2, 3, 4, 0, 0, 2}};
  if (c.shell) w.model.shells = {{{1, 2, 3, 4}, 3}, {{5, 6, 7, 8}, 3}, {{1, 2, 6, 5}, 3}, {{2, 3, 7, 6}, 3}};
  w.shellPoints = c.shellPoints;
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = 0.5 * s;
    st.globals.assign(13, 0.0);
    // Counts come from the model, so a class without elements gets no rows. The class numbers 0 to
    // 3 follow the order of the blocks in the file and are the ones word() is called with in the
    // checks.
    st.solids = elementWords(s, 0, w.model.solids.size(), c.solid);
    st.thickShells = elementWords(s, 1, w.model.thickShells.size(), c.thickShell);
    st.beams = elementWords(s, 2, w.model.beams.size(), c.beam);
    st.shells = elementWords(s, 3, w.model.shells.size(), c.shell);
    w.states.push_back(st);
  }
  // Comes last so that these values win over the ones derived from the model and the states, for
  // instance a NEIPH that the data alone would not set.
  for (const auto& [index, value] : c.set) w.set(index, value);
  return w;
}

// Lays the fields of one class back into element-major words, in field order:
// they must give back what the database holds, word for word.
void expectWordsOfClass(const State& s, int state, int cls, std::int64_t dimFrom, std::int64_t count,
                        std::int64_t perElement, const std::function<bool(const Field*)>& inClass) {
  // Checks position as well as value: the fields are taken in state order and `offset` tracks
  // where the next one starts in the element record. For beams with 16 words the six resultants
  // cover words 0 to 5 and the first point starts at 6. A failed ASSERT leaves just this function;
  // the calling test goes on with the next class.
  std::vector<const Field*> fields;
  for (const Field* f : fieldsFrom(s, dimFrom))
    if (inClass(f)) fields.push_back(f);
  std::int64_t offset = 0;
  for (const Field* f : fields) {
    ASSERT_EQ(f->rank, 1) << f->name;
    ASSERT_EQ(f->dims.size(), 1u) << f->name;
    ASSERT_EQ(f->dimTo, 3) << f->name;
    ASSERT_FALSE(f->link.active()) << f->name;
    const auto c = static_cast<std::int64_t>(f->dims[0]);
    ASSERT_EQ(static_cast<std::int64_t>(f->data.size()), c * count) << f->name;
    // The data are element-major: the c components of one element lie together, so component k of
    // element e is at e * c + k, while in the record it is word offset + k of that element.
    for (std::int64_t e = 0; e < count; ++e)
      for (std::int64_t k = 0; k < c; ++k)
        ASSERT_EQ(f->data[static_cast<std::size_t>(e * c + k)], word(state, cls, e, offset + k))
            << f->name << " element " << e << " component " << k;
    offset += c;
  }
  // Catches what the loop cannot see, a field missing at the end or a class without fields.
  EXPECT_EQ(offset, perElement) << "class " << cls;
}

// Shells share names such as Stress(mid), so the name is not enough and dimFrom has to be 3;
// solids have dimFrom 3 but none of these names.
bool isThick(const Field* f) {
  static const std::vector<std::string> names = {
      "Stress(mid)",   "EffPlasticStrain(mid)",   "Stress(inner)", "EffPlasticStrain(inner)", "Stress(outer)",
      "EffPlasticStrain(outer)", "Strain(inner)", "Strain(outer)", "StrainEnergyDensity"};
  return f->dimFrom == 3 && std::find(names.begin(), names.end(), f->name) != names.end();
}

// Keeps the order of the fields, which is part of what the tests compare.
std::vector<std::string> namesOf(const std::vector<const Field*>& fields) {
  std::vector<std::string> n;
  for (const Field* f : fields) n.push_back(f->name);
  return n;
}

// The parameter is the word size in bytes. Both sizes have to give equal values, which works
// because word() is exact in single precision.
class ElementStates : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(WordSize, ElementStates, testing::Values(4, 8),
                         [](const auto& info) { return "W" + std::to_string(info.param); });

TEST_P(ElementStates, EveryClassOfEveryStateWordForWord) {
  // The lengths are sums of parts. In the first row 34 = 3 x 7 + 12 + 1 for thick shells, 16 = 6 +
  // 2 x 5 for beams and 45 = 3 x 7 + 12 + 12 for shells. In the third, 104 = 8 x 13 needs NEIPH =
  // 6, or a solid point would have 7 words. In the fourth, 56 = 8 x 7 and 38 = 2 x 7 + 12 + 2 x 6.
  const std::vector<Config> configs = {
      // one solid point, thick shells with strains, beams with two points, shells with three surfaces and strains
      {"classes", 7, 34, 16, 45, 3, {}},
      // thick shells without strains, beams without points, shells without strains
      {"plain", 7, 22, 6, 33, 3, {}},
      // eight solid points with true strains, five shell points
      {"points", 104, 0, 31, 47, 5, {{fixture::cw::NEIPH, 6}}},
      // two shell points with one strain tensor each
      {"two points", 56, 0, 0, 38, 2, {}},
      // 10-node tetrahedra: the solid block has |NEL8| elements
      {"tet10", 7, 0, 6, 0, 3, {}, true},
  };
  // Each configuration gets its own directory, so no file of an earlier one can be taken for part
  // of the database.
  for (const Config& c : configs) {
    SCOPED_TRACE(c.label);
    fixture::TempDir dir;
    const auto w = writer(GetParam(), c);
    w.write(dir.path() / "d3plot");
    const Database db(dir.path() / "d3plot");
    ASSERT_GE(db.states.maxNumStates(), 2);  // and end-marker slots
    // The second state matters because a wrong section length would leave the first intact and
    // shift the next; its expected values differ by 10000.
    for (int s = 0; s < 2; ++s) {
      const State st = db.read(s);
      const auto cells = cellFields(st);
      ASSERT_EQ(cells.size(), st.fields.size()) << "no nodal data written";
      // classes in file order: solids, thick shells, beams, shells
      std::vector<int> order;
      // Maps a field to the class number used by word(): 0 solids, 1 thick shells, 2 beams, 3
      // shells. If the mapped list is sorted, the blocks come in file order and no class is
      // interleaved with another.
      for (const Field* f : cells) order.push_back(isThick(f) ? 1 : f->dimFrom == 3 ? 0 : f->dimFrom == 1 ? 2 : 3);
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

      // Solids are the fields with dimFrom 3 that are not thick shells. The literals before the
      // record length are the element counts fixed in writer().
      if (c.solid) expectWordsOfClass(st, s, 0, 3, 3, c.solid, [](const Field* f) { return !isThick(f); });
      if (c.thickShell) expectWordsOfClass(st, s, 1, 3, 2, c.thickShell, isThick);
      if (c.beam) expectWordsOfClass(st, s, 2, 1, 2, c.beam, [](const Field*) { return true; });
      if (c.shell) expectWordsOfClass(st, s, 3, 2, 4, c.shell, [](const Field*) { return true; });
    }
  }
}

TEST_P(ElementStates, QuantitiesSwitchedOffByIOSHLTakeNoWordAndGiveNoField) {
  // IOSHL 1000: shells and solids write the quantity; 999: solids only; other: neither.
  namespace cw = fixture::cw;
  struct Case {
    Config config;
    // `solids` lists at most the first two names, which is enough to tell one point from eight;
    // `shells` is the full list.
    std::vector<std::string> solids, shells;
  };
  // 999 keeps a quantity for solids and drops it for shells. In the first case a solid thus has 6
  // stress words, while a shell has 4 single values and two strain tensors, 16 words. In the
  // second, 48 = 8 x 6 for solids and 38 = 5 x 6 + 8 for shells.
  const std::vector<Case> cases = {
      // solids: stress only; shells (three surfaces): thickness, element values, strains, energy
      {{"surfaces", 6, 0, 0, 16, 3,
        {{cw::IOSHL0, 999}, {cw::IOSHL1, 0}, {cw::IOSHL2, 999}, {cw::IOSHL3, 1000}}},
       {"Stress"},
       {"Thickness", "Element dep. var(1)", "Element dep. var(2)", "Strain(inner)", "Strain(outer)",
        "Internal energy"}},
      // solids: eight points of stress; shells: five points of stress and the resultants
      {{"points", 48, 0, 0, 38, 5,
        {{cw::IOSHL0, 1000}, {cw::IOSHL1, 0}, {cw::IOSHL2, 1000}, {cw::IOSHL3, 999}}},
       {"GP0_Stress", "GP1_Stress"},
       {"GP0_Stress", "GP1_Stress", "GP2_Stress", "GP3_Stress", "GP4_Stress", "Mx", "My", "Mxy", "Qx", "Qy",
        "Nx", "Ny", "Nxy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.label);
    fixture::TempDir dir;
    writer(GetParam(), c.config).write(dir.path() / "d3plot");
    const Database db(dir.path() / "d3plot");
    for (int s = 0; s < 2; ++s) {
      const State st = db.read(s);
      // A switched-off quantity has to be absent, not present with a width of 0.
      for (const auto& f : st.fields) EXPECT_NE(f->dims.at(0), 0u) << f->name;
      expectWordsOfClass(st, s, 0, 3, 3, c.config.solid, [](const Field*) { return true; });
      expectWordsOfClass(st, s, 3, 2, 4, c.config.shell, [](const Field*) { return true; });
    }
    const State st = db.read(0);
    const auto solids = namesOf(fieldsFrom(st, 3));
    // The minimum guards the range: the first case has a single solid field, and two steps from
    // begin() would run past the end.
    EXPECT_EQ(
        std::vector<std::string>(solids.begin(), solids.begin() + std::min<std::size_t>(2, solids.size())),
        c.solids);
    EXPECT_EQ(namesOf(fieldsFrom(st, 2)), c.shells);
  }
}

// Goes through the file and the parser, where the layout tests use a header filled by hand; the
// names have to survive into the fields of the state.
TEST_P(ElementStates, NamesOfPointsAndSurfaces) {
  fixture::TempDir dir;
  // A beam record of 11 words is the 6 resultants and a single point of 5.
  writer(GetParam(), {"points", 104, 0, 11, 47, 5, {{fixture::cw::NEIPH, 6}}}, 1).write(dir.path() / "d3plot");
  // The Database is a temporary that is gone after this statement, so the State must hold its
  // field data itself.
  const State st = Database(dir.path() / "d3plot").read(0);
  const auto solids = namesOf(fieldsFrom(st, 3));
  ASSERT_EQ(solids.size(), 24u);
  EXPECT_EQ(solids[0], "GP0_Stress");
  EXPECT_EQ(solids[2], "GP0_TrueStrain(NEIPH)");
  EXPECT_EQ(solids[23], "GP7_TrueStrain(NEIPH)");
  EXPECT_THAT(namesOf(fieldsFrom(st, 1)),
              testing::ElementsAre("Axial force", "S shear resultant", "T shear resultant", "S bending moment",
                                   "T bending moment", "Torsional resultant", "GP0_Axial stress", "GP0_RS shear stress",
                                   "GP0_TR shear stress", "GP0_Plastic strain", "GP0_Axial strain"));
  const auto shells = namesOf(fieldsFrom(st, 2));
  ASSERT_EQ(shells.size(), 22u);
  EXPECT_EQ(shells[9], "GP4_PlasticStrain");
  EXPECT_EQ(shells[10], "Mx");
  EXPECT_EQ(shells[21], "Internal energy");
  // a beam point's first word is its axial stress
  const Field* axial = fieldsFrom(st, 1)[6];
  // The field has one component, so data[1] belongs to the second beam. Index 6 is both the
  // position of the field and its word, after the six resultants: 4000 + 150 + 6 + 0.25 = 4156.25.
  EXPECT_EQ(axial->data[1], word(0, 2, 1, 6));
}

// The files themselves are well formed; what is refused is a record that the layouts cannot
// account for word by word.
TEST_P(ElementStates, UnsupportedRecordsAreRefusedAtTheFirstState) {
  const std::string support = vexmora::config::supportAddress;
  struct Case {
    Config config;
    std::string expected;
  };
  // Several lengths are consistent with the extra data: 64 = 8 x (7 + 1) for solids, 102 = 3 x (7
  // + 19) + 12 + 12 for shells and 25 = 3 x (7 + 1) + 1 for thick shells. A check that merely
  // looked for whole points could let them through.
  const std::vector<Case> cases = {
      // one history value per solid point: 8 x 8 words stored
      {{"solid history", 64, 0, 0, 0, 3, {{fixture::cw::NEIPH, 1}}},
       "solid results take 104 words per element, but the record of one solid holds 64 words (NV3D = "},
      {{"shell history", 0, 0, 0, 102, 3, {{fixture::cw::NEIPS, 19}}},
       "d3plot::StateParser::parseElementNEL4Data_: header containes NEIPS data. This is currently not supported. "
       "Contact " + support + " for further information"},
      {{"thick shell history", 0, 25, 0, 0, 3, {{fixture::cw::NEIPS, 1}}},
       "d3plot::StateParser::parseElementData_: NEIPS != 0 is not yet supported. Contact " + support},
      {{"beam words", 0, 0, 7, 0, 3, {}},
       "d3plot::StateParser::parseElementNEL2Data_: Could not compute the no. of Gaussian points"},
      {{"five thick-shell points", 0, 36, 0, 0, 5, {}},
       "thick shell results take 22 words per element, but the record of one thick shell holds 36 words (NV3DT = "},
      {{"five shell points, two strain tensors", 0, 0, 0, 59, 5, {}},
       "shell results take 77 words per element, but the record of one shell holds 59 words (NV2D = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.label);
    fixture::TempDir dir;
    writer(GetParam(), c.config, 1).write(dir.path() / "d3plot");
    const Database db(dir.path() / "d3plot");
    ASSERT_GE(db.states.maxNumStates(), 1);
    // Opening and counting states happen before the try block, so an exception there fails the
    // test. The error is expected from reading the state and not earlier.
    try {
      db.read(0);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected));
    }
  }
}

// The beam length of 6 words is valid by itself, so the refusal comes from the extra control
// words.
TEST_P(ElementStates, BeamsWithExtraControlWordsNameWhatIsNotRead) {
  const std::string text = "d3plot::NEIPB: Header contains EXTRA data. This is not yet supported. Contact " +
                           std::string(vexmora::config::supportAddress) + " for further information. ";
  // NEIPB decides how the message ends: a non-zero value is named as beam history variables, and
  // with 0 the message falls back to the size of the extra block.
  for (std::int64_t neipb : {10, 0}) {
    fixture::TempDir dir;
    fixture::D3plotWriter w = writer(GetParam(), {"beams", 0, 0, 6, 0, 3, {}}, 1);
    w.setExtra(3, neipb);
    w.write(dir.path() / "d3plot");
    const Database db(dir.path() / "d3plot");
    EXPECT_EQ(
        testsupport::errorOf([&] { db.read(0); }),
        text +
            (neipb ? "Beam history variables (NEIPB = 10)" : "Beams with extra control words (EXTRA = 64)") +
            " are not supported");
  }
}

// ---- real databases ----------------------------------------------------------
// lasso-python test data (BSD-3-Clause) and ansys example-data (MIT), with the
// values of their reference.json.

struct Stats {
  // sumAbs gives the scale for the tolerance of the sum. Where positive and negative values
  // cancel, the sum itself is too small to serve as one.
  double sum = 0, sumAbs = 0;
  // Starting from the infinities lets the first value replace both, so no special case for the
  // first element is needed. Without values they stay infinite.
  double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();
  void add(const std::vector<double>& v) {
    for (double x : v) sum += x, sumAbs += std::abs(x), min = std::min(min, x), max = std::max(max, x);
  }
};

// Returns the first match in field order, or nullptr. perPoint() relies on the null result to find
// the end of the points.
const Field* find(const State& s, const std::string& name) {
  for (const auto& f : s.fields)
    if (f->name == name && f->entity == EntityType::Cell) return f.get();
  return nullptr;
}

// Sum, minimum and maximum over the named fields of a state.
Stats statsOf(const State& s, const std::vector<std::string>& names) {
  // Accumulates several fields into one result, since a reference array can combine what the state
  // splits, such as the S and T shear resultants of a beam.
  Stats st;
  for (const auto& n : names) {
    const Field* f = find(s, n);
    if (!f) {
      // A missing name is reported and the rest is still summed, so one run lists all the missing
      // fields.
      ADD_FAILURE() << "no field " << n;
      continue;
    }
    st.add(f->data);
  }
  return st;
}

// The fields that make up one reference array.
using Mapping = std::map<std::string, std::function<std::vector<std::string>(const State&)>>;

// Ignores the state. The list is captured by value, because the function is called long after the
// parameter is gone.
std::function<std::vector<std::string>(const State&)> fixed(std::vector<std::string> names) {
  return [names](const State&) { return names; };
}

// Names with a point prefix, for every point present in the state.
std::function<std::vector<std::string>(const State&)> perPoint(std::vector<std::string> quantities) {
  // Counts points upwards and stops at the first number without a field, testing just the first
  // quantity, so the list must not be empty. For two shear stresses and four points it yields
  // eight names, from GP0_RS shear stress to GP3_TR shear stress.
  return [quantities](const State& s) {
    std::vector<std::string> out;
    for (std::uint64_t p = 0; find(s, ("GP" + std::to_string(p) + "_") + quantities[0]); ++p)
      for (const auto& q : quantities) out.push_back(("GP" + std::to_string(p) + "_") + q);
    return out;
  };
}

// Compares the element results of every state (end-marker slots skipped) with
// the reference; `numElementFields` is the count of element fields per state.
void compareWithReference(const std::string& name, const Mapping& mapping, std::int64_t numElementFields) {
  const auto ref = testsupport::reference(name);
  const Database db(testsupport::dataRoot(name));
  std::size_t k = 0;
  // `i` counts slots and `k` counts real states. They part as soon as a slot is skipped, and the
  // reference is indexed by `k`.
  for (std::int64_t i = 0; i < db.states.maxNumStates(); ++i) {
    const State s = db.read(i);
    // The end marker is stored as exactly this value, so comparing without a tolerance is right.
    if (s.time == -999999.0) continue;
    SCOPED_TRACE("state " + std::to_string(k));
    // Has to stop the function before `k` is used as an index into the reference arrays below.
    ASSERT_LT(k, ref["times"].size());
    std::int64_t elementFields = 0;
    // Deletion tables are attached to cells as well but are no element results, so they are left
    // out of the count.
    for (const Field* f : cellFields(s))
      if (f->name.find("DELETION_TABLE") == std::string::npos) ++elementFields;
    EXPECT_EQ(elementFields, numElementFields);
    for (const auto& [key, names] : mapping) {
      const auto& r = ref["states"][key]["per_state"][k];
      const Stats st = statsOf(s, names(s));
      // The first term allows a relative error of 1e-6. The second covers sums near zero, where
      // rounding depends on the size of the terms and not on their total.
      EXPECT_NEAR(st.sum, r["sum"].get<double>(), 1e-6 * std::abs(r["sum"].get<double>()) + 1e-12 * st.sumAbs)
          << key;
      // Minimum and maximum are single stored values with no arithmetic behind them, so they have
      // to match exactly.
      EXPECT_EQ(st.min, r["min"].get<double>()) << key;
      EXPECT_EQ(st.max, r["max"].get<double>()) << key;
    }
    ++k;
  }
  // Inside the loop a surplus state is caught; this line catches states that are missing.
  EXPECT_EQ(k, ref["times"].size());
}

TEST(ElementStatesRealData, BeamResultsWithIntegrationPoints) {
  VEXMORA_REQUIRE_DATA();
  // The expected field count is 6 resultants plus 4 integration points of 5 quantities, 26 in
  // total. The mapping names the arrays but would not notice an additional field; the count does.
  compareWithReference("beam-ip",
                       {{"element_beam_axial_force", fixed({"Axial force"})},
                        {"element_beam_shear_force", fixed({"S shear resultant", "T shear resultant"})},
                        {"element_beam_bending_moment", fixed({"S bending moment", "T bending moment"})},
                        {"element_beam_torsion_moment", fixed({"Torsional resultant"})},
                        {"element_beam_axial_stress", perPoint({"Axial stress"})},
                        {"element_beam_shear_stress", perPoint({"RS shear stress", "TR shear stress"})},
                        {"element_beam_plastic_strain", perPoint({"Plastic strain"})},
                        {"element_beam_axial_strain", perPoint({"Axial strain"})}},
                       6 + 4 * 5);
}

TEST(ElementStatesRealData, SolidStressAndPlasticStrain) {
  VEXMORA_REQUIRE_DATA();
  for (const std::string name : {"tets-degenerate", "projectile-double"}) {
    SCOPED_TRACE(name);
    // Two fields per state mean one integration point without true strains, so the names carry no
    // point prefix.
    compareWithReference(name,
                         {{"element_solid_stress", fixed({"Stress"})},
                          {"element_solid_effective_plastic_strain", fixed({"PlasticStrain"})}},
                         2);
  }
}

TEST(ElementStatesRealData, ThermalShellsCarryNoElementResults) {
  VEXMORA_REQUIRE_DATA();
  // With an empty mapping the comparison still checks the number of states and that no element
  // field turns up.
  compareWithReference("thermal-shells", {}, 0);
}

TEST(ElementStatesRealData, HistoryValuesAreRefusedAtTheFirstState) {
  VEXMORA_REQUIRE_DATA();
  // The expected texts stop where the message goes on with values of the particular file or with
  // contact details, so a substring match is used.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shells-simple", "d3plot::StateParser::parseElementNEL4Data_: header containes NEIPS data."},
      {"solids-shells-gp", "solid results take 104 words per element, but the record of one solid holds 64 words (NV3D = "},
      {"family-order", "solid results take 104 words per element, but the record of one solid holds 64 words (NV3D = "},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // Opening has to succeed even though the results cannot be read; just the read of a state is
    // inside the try block.
    const Database db(testsupport::dataRoot(name));
    try {
      db.read(0);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(expected)));
    }
  }
}

}  // namespace
