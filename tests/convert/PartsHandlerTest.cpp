// Parts per dimension and the part map, from fixture databases.
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ErrorText.h"
#include "D3plotMeshes.h"

using testsupport::errorOf;
using testing::ElementsAre;

namespace {

// A model of one hexahedron per solid material, and optionally shells, beams
// and particles with the given materials.
fixture::D3plotWriter modelWith(int wordSize, const std::vector<std::int64_t>& solidMaterials,
                                const std::vector<fixture::TitleEntry>& titles,
                                const std::optional<std::vector<std::int64_t>>& nsrmu) {
  fixture::D3plotWriter w(wordSize);
  w.model.titles.header("parts");
  if (!titles.empty()) w.model.titles.parts(titles);
  w.model.nodes = meshtest::cubeNodes();
  // Each solid uses the same eight cube nodes, so the cells differ in nothing but their material.
  for (std::int64_t m : solidMaterials) w.model.solids.push_back({{1, 2, 3, 4, 5, 6, 7, 8}, m});
  // An empty nsrmu leaves narbs unset, which stands for a database without arbitrary numbering.
  // narbsFor receives the model as filled so far, so a test that adds shells or beams afterwards
  // sets narbs itself.
  if (nsrmu) w.model.narbs = meshtest::narbsFor(w.model, *nsrmu);
  return w;
}

// Keeps the written database together with the objects that read it. Members are built in
// declaration order, so written must stay ahead of db, which opens written.root(). Destruction
// runs in reverse and closes db first.
struct Opened {
  explicit Opened(const fixture::D3plotWriter& w) : written(w), db(written.root()) {}
  meshtest::Written written;
  meshtest::Database db;
};

// Entry 0 is the "PartID" field and the parts follow from index 1, so the result has one name more
// than the dimension has parts.
std::vector<std::string> namesOf(const PartsHandler& p, std::uint64_t d) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < p.size(d); ++i) names.push_back(p.name(d, i));
  return names;
}

std::string dumpOf(const PartInfo& info) {
  std::ostringstream os;
  os << info;
  return os.str();
}

// T carries the word size in bytes as T::value, so each typed test runs once per size.
template <class T>
class PartsWords : public testing::Test {};
TYPED_TEST_SUITE(PartsWords, meshtest::WordSizes);

}  // namespace

// Part ids from NSRMU, names from the titles (looked up by the user id that
// LS-DYNA writes into them), one membership array per part of each dimension.
TYPED_TEST(PartsWords, EntriesPerDimensionWithArbitraryNumbering) {
  // Internal material m has the m-th id of the list set in narbs below, e.g. material 5 is part
  // 105. Numbering is left out here because shells and beams are still to come.
  fixture::D3plotWriter w = modelWith(TypeParam::value, {1, 2, 5, 2}, {{101, "Steel"}, {102, ""}}, std::nullopt);
  w.model.shells = {{{1, 2, 9, 10}, 3}, {{2, 9, 10, 3}, 1}};
  // The order is two end nodes, orientation node, words 4 and 5, then the material, here 4.
  w.model.beams = {{9, 10, 1, 0, 0, 4}};
  w.model.narbs = meshtest::narbsFor(w.model, {101, 102, 103, 104, 105});
  w.model.des = fixture::Des::single({{10, 5, 1, 1, 1}}, {{2, "V"}});
  const Opened o(w);
  const PartsHandler& p = o.db.parts;

  ASSERT_TRUE(p.hasDim(3));
  // Part2 has a title with an empty name and Part5 has none; both show without brackets. Materials
  // 2 and 5 keep their own numbers, although the solids are the first, second and third part of
  // this mesh.
  EXPECT_THAT(namesOf(p, 3), ElementsAre("PartID", "Part1(Steel)", "Part2", "Part5"));
  EXPECT_THAT(p.data(3, 0), ElementsAre(101.0, 102.0, 105.0, 102.0));
  EXPECT_THAT(p.data(3, 1), ElementsAre(1.0, 0.0, 0.0, 0.0));
  EXPECT_THAT(p.data(3, 2), ElementsAre(0.0, 1.0, 0.0, 1.0));
  EXPECT_THAT(p.data(3, 3), ElementsAre(0.0, 0.0, 1.0, 0.0));

  // Entries follow ascending material, not cell order: the first shell has material 3, yet
  // Part1(Steel) comes first.
  EXPECT_THAT(namesOf(p, 2), ElementsAre("PartID", "Part1(Steel)", "Part3"));
  EXPECT_THAT(p.data(2, 0), ElementsAre(103.0, 101.0));
  EXPECT_THAT(p.data(2, 1), ElementsAre(0.0, 1.0));
  EXPECT_THAT(p.data(2, 2), ElementsAre(1.0, 0.0));

  // One buffer serves every entry: each fill replaces all it held.
  std::vector<double> buffer(9, -1.0);
  // The buffer goes from 9 values to 4, then 2, then 4 again, so a fill has to shrink as well as
  // grow it. Leftovers would show as extra elements.
  p.data(3, 2, buffer);
  EXPECT_THAT(buffer, ElementsAre(0.0, 1.0, 0.0, 1.0));
  p.data(2, 0, buffer);
  EXPECT_THAT(buffer, ElementsAre(103.0, 101.0));
  p.data(3, 0, buffer);
  EXPECT_THAT(buffer, ElementsAre(101.0, 102.0, 105.0, 102.0));

  EXPECT_THAT(namesOf(p, 1), ElementsAre("PartID", "Part4"));
  EXPECT_THAT(p.data(1, 0), ElementsAre(104.0));
  EXPECT_THAT(namesOf(p, 0), ElementsAre("PartID", "Part5"));
  EXPECT_THAT(p.data(0, 0), ElementsAre(105.0));

  // The map holds the titled parts alone: 103 to 105 are used by cells but have no title, so they
  // are missing here.
  EXPECT_EQ(dumpOf(p.partInfo()),
            "Part-Info: \n"
            "  -- Internal part id: 1, Name: Part1(Steel), Part id: 101\n"
            "  -- Internal part id: 2, Name: Part2, Part id: 102\n");
}

// Names, ids and the part map for the ways titles and numbering combine.
TEST(PartsHandler, TitlesAndNumbering) {
  // materials gives one solid per entry; partIds is the expected content of entry 0 for those
  // solids, and names starts with "PartID".
  struct Case {
    const char* what;
    std::vector<fixture::TitleEntry> titles;
    std::optional<std::vector<std::int64_t>> nsrmu;
    std::vector<std::int64_t> materials;
    std::vector<std::string> names;
    std::vector<double> partIds;
    std::string info;
  };
  // The number in a titled name is the title's position in the list, from 1: "A" is the second
  // title in the first case, hence Part2(A) for internal part 1. An untitled part uses its
  // internal number instead. In the third case both rules give 1, so Part1 and Part1(B) stand side
  // by side as different parts.
  const Case cases[] = {
      {"titles in another order than the parts",
       {{2000, "B"}, {1000, "A"}}, std::vector<std::int64_t>{1000, 2000}, {1, 2},
       {"PartID", "Part2(A)", "Part1(B)"}, {1000, 2000},
       "Part-Info: \n  -- Internal part id: 1, Name: Part2(A), Part id: 1000\n"
       "  -- Internal part id: 2, Name: Part1(B), Part id: 2000\n"},
      {"the first of two titles of a part wins",
       {{1000, "A"}, {1000, "B"}}, std::vector<std::int64_t>{1000, 2000}, {1},
       {"PartID", "Part1(A)"}, {1000},
       "Part-Info: \n  -- Internal part id: 1, Name: Part1(A), Part id: 1000\n"},
      {"a title id that NSRMU does not hold is the internal number",
       {{2, "B"}}, std::vector<std::int64_t>{1000, 2000}, {1, 2},
       {"PartID", "Part1", "Part1(B)"}, {1000, 2000},
       "Part-Info: \n  -- Internal part id: 2, Name: Part1(B), Part id: 2000\n"},
      {"neither titles nor arbitrary numbering",
       {}, std::nullopt, {3, 1, 3},
       {"PartID", "Part1", "Part3"}, {3, 1, 3},
       "Part-Info: \n"},
      {"titles without arbitrary numbering",
       {{2, "B"}, {1, "A"}}, std::nullopt, {1, 2, 7},
       {"PartID", "Part2(A)", "Part1(B)", "Part7"}, {1, 2, 7},
       "Part-Info: \n  -- Internal part id: 1, Name: Part2(A), Part id: 1\n"
       "  -- Internal part id: 2, Name: Part1(B), Part id: 2\n"},
      {"names keep a slash",
       {{1, "front/left"}}, std::nullopt, {1},
       {"PartID", "Part1(front/left)"}, {1},
       "Part-Info: \n  -- Internal part id: 1, Name: Part1(front/left), Part id: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Opened o(modelWith(4, c.materials, c.titles, c.nsrmu));
    const PartsHandler& p = o.db.parts;
    EXPECT_EQ(namesOf(p, 3), c.names);
    EXPECT_EQ(p.data(3, 0), c.partIds);
    EXPECT_EQ(dumpOf(p.partInfo()), c.info);
    // Every cell in exactly one part.
    for (std::size_t cell = 0; cell < c.materials.size(); ++cell) {
      double sum = 0.0;
      // Starts at 1 because entry 0 holds part ids, not memberships.
      for (std::uint64_t i = 1; i < p.size(3); ++i) sum += p.data(3, i).at(cell);
      EXPECT_EQ(sum, 1.0) << "cell " << cell;
    }
  }
}

TEST(PartsHandler, NumbersOutsideThePartTable) {
  struct Case {
    fixture::D3plotWriter w;
    std::string text;
  };
  // The first case fails on a cell material, the other two on a title. Title id 5000 is not among
  // the NSRMU ids, so it is taken as an internal number and exceeds the table of two. Without
  // NSRMU, title id 0 is rejected because internal numbers start at 1.
  const Case cases[] = {
      {modelWith(4, {1, 2}, {}, std::vector<std::int64_t>{1000}),
       "PartsHandler::initForDim_:Part number 2 is outside 1 to 1"},
      {modelWith(4, {1}, {{5000, "A"}}, std::vector<std::int64_t>{1000, 2000}),
       "PartsHandler::initForDim_:Part number 5000 is outside 1 to 2"},
      {modelWith(4, {1}, {{0, "A"}}, std::nullopt), "PartsHandler::PartsHandler:Part title id 0 names no part"},
  };
  for (const Case& c : cases) {
    // The model is opened twice, once to check the exception type and once to check its text.
    EXPECT_THROW(Opened{c.w}, std::out_of_range);
    EXPECT_EQ(errorOf([&] { Opened{c.w}; }), c.text);
  }
}

TEST(PartsHandler, AccessAndDump) {
  const Opened o(modelWith(4, {2, 1}, {{1, "A"}}, std::nullopt));
  const PartsHandler& p = o.db.parts;
  // Two failures are kept apart: a valid dimension without cells gives a "No data available"
  // message, while dimension 4 or an entry past the end throws std::out_of_range. Index 3 is past
  // the end because the solids have three entries: PartID, Part1(A) and Part2.
  EXPECT_FALSE(p.hasDim(2));
  EXPECT_EQ(errorOf([&] { p.size(2); }), "PartsHandler::size(): No data available for dim = 2");
  EXPECT_EQ(errorOf([&] { p.name(1, 0); }), "PartsHandler::name(): No data available for dim = 1");
  EXPECT_EQ(errorOf([&] { p.data(0, 0); }), "PartsHandler::data(): No data available for dim = 0");
  EXPECT_THROW(p.hasDim(4), std::out_of_range);
  EXPECT_THROW(p.size(4), std::out_of_range);
  EXPECT_THROW(p.name(3, 3), std::out_of_range);
  EXPECT_THROW(p.data(3, 3), std::out_of_range);
  EXPECT_EQ(partIdFieldName(), "PartID");

  std::ostringstream os;
  // Values print in cell order. The first solid has material 2, so ids read 2 then 1, and Part1(A)
  // holds 0 then 1.
  os << p;
  EXPECT_EQ(os.str(),
            "Dim = 0: (EMPTY)\nDim = 1: (EMPTY)\nDim = 2: (EMPTY)\nDim = 3\n"
            "name: PartID, ids = 2  1  \n"
            "name: Part1(A), ids = 0  1  \n"
            "name: Part2, ids = 1  0  \n");
}
