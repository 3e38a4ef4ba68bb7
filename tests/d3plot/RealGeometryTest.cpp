// Geometry and titles of the real LS-DYNA databases against their reference values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/AddressHandler.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/TitleHandler.h"
#include "ExpectError.h"
#include "support/DataDir.h"

namespace {

// Columns `first` to `first + count - 1` of every `width`-word record, each passed through `f`.
std::vector<double> columns(const std::vector<std::int64_t>& records, std::size_t width, std::size_t first,
                            std::size_t count, const std::function<double(std::int64_t)>& f) {
  std::vector<double> out;
  for (std::size_t r = 0; r + width <= records.size(); r += width)
    for (std::size_t k = first; k < first + count; ++k) out.push_back(f(records[r + k]));
  return out;
}

double minusOne(std::int64_t v) { return static_cast<double>(v - 1); }

// `values` holds rows of `cols` values; compares shape, sum, min, max, first and last row.
void expectStatic(const nlohmann::json& ref, const std::vector<double>& values, std::size_t cols,
                  const std::string& what) {
  SCOPED_TRACE(what);
  const auto& shape = ref.at("shape");
  const std::size_t rows = shape.at(0).get<std::size_t>();
  ASSERT_EQ(values.size(), rows * (shape.size() > 1 ? shape.at(1).get<std::size_t>() : 1));
  ASSERT_EQ(values.size(), rows * cols);
  if (rows == 0) return;
  const double sum = std::accumulate(values.begin(), values.end(), 0.0);
  const double refSum = ref.at("sum").get<double>();
  EXPECT_NEAR(sum, refSum, 1e-6 * std::max(1.0, std::abs(refSum)));
  EXPECT_DOUBLE_EQ(*std::min_element(values.begin(), values.end()), ref.at("min").get<double>());
  EXPECT_DOUBLE_EQ(*std::max_element(values.begin(), values.end()), ref.at("max").get<double>());
  auto row = [&](std::size_t r) {
    return std::vector<double>(values.begin() + r * cols, values.begin() + (r + 1) * cols);
  };
  auto refRow = [&](const nlohmann::json& j) {
    return j.is_array() ? j.get<std::vector<double>>() : std::vector<double>{j.get<double>()};
  };
  EXPECT_EQ(row(0), refRow(ref.at("first")));
  EXPECT_EQ(row(rows - 1), refRow(ref.at("last")));
}

class RealGeometry : public testing::TestWithParam<std::string> {};

TEST_P(RealGeometry, GeometryAndTitlesEqualTheReference) {
  VEXMORA_REQUIRE_DATA();
  const std::string name = GetParam();
  const auto ref = testsupport::reference(name);
  const auto root = testsupport::dataRoot(name);

  const d3plot::HeaderParser hp(root);
  const FileHandler fh(root, hp.wordSize());
  const AddressHandler ah(hp.header(), hp.extraHeader(), hp.desHandler());
  const GridParser grid(fh, ah);
  const auto& st = ref.at("static");

  EXPECT_EQ(grid.numAllNodes(), ref.at("counts").at("NUMNP").get<std::int64_t>());
  expectStatic(st.at("node_coordinates"), grid.coordinates(), 3, "node_coordinates");

  struct Class {
    const char* key;
    const std::vector<std::int64_t>& records;
    std::size_t width, nodeWords;
  };
  const Class classes[] = {{"solid", grid.connectivityNEL8(), 9, 8},
                           {"beam", grid.connectivityNEL2(), 6, 5},
                           {"shell", grid.connectivityNEL4(), 5, 4}};
  for (const Class& c : classes) {
    const std::string nodes = std::string("element_") + c.key + "_node_indexes";
    const std::string parts = std::string("element_") + c.key + "_part_indexes";
    if (!st.contains(nodes)) {
      EXPECT_TRUE(c.records.empty()) << c.key;
      continue;
    }
    expectStatic(st.at(nodes), columns(c.records, c.width, 0, c.nodeWords, minusOne), c.nodeWords, nodes);
    expectStatic(st.at(parts), columns(c.records, c.width, c.width - 1, 1, minusOne), 1, parts);
  }
  EXPECT_TRUE(grid.connectivityNELT().empty());

  const TitleHandler titles(fh, hp.wordSize());
  const auto ids = ref.at("parts").at("part_titles_ids").get<std::vector<std::int64_t>>();
  const auto names = ref.at("parts").at("part_titles").get<std::vector<std::string>>();
  ASSERT_EQ(titles.numPartTitles(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(titles.partIdAt(i), ids[i]);
    EXPECT_EQ(titles.partTitleAt(i), names[i]);
  }
}

std::vector<std::string> names() {
  auto n = testsupport::databaseNames();
  return n.empty() ? std::vector<std::string>{"none"} : n;
}

INSTANTIATE_TEST_SUITE_P(Databases, RealGeometry, testing::ValuesIn(names()),
                         [](const auto& info) {
                           std::string s = info.param;
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

// SPH particles (NMSPH 25) sit before the geometry in a block that is not
// read, so the geometry cannot be located; the title section still reads.
TEST(RealGeometrySph, GeometryFailsOnTheSphBlockTitlesStillRead) {
  VEXMORA_REQUIRE_DATA();
  const auto root = testsupport::dataRoot("sph-r931");
  const d3plot::HeaderParser hp(root);
  EXPECT_EQ(hp.header().NMSPH, 25);
  EXPECT_EQ(hp.header().NUMNP, 29);
  EXPECT_EQ(hp.header().NEL4, 1);
  const FileHandler fh(root, hp.wordSize());
  const AddressHandler ah(hp.header(), hp.extraHeader(), hp.desHandler());
  expectRuntimeError(
      [&] { GridParser(fh, ah); },
      "AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 25) are not supported");

  const TitleHandler titles(fh, hp.wordSize());
  EXPECT_EQ(titles.headerTitle(), "SPH Unit Test");
  ASSERT_EQ(titles.numPartTitles(), 2u);
  EXPECT_EQ(titles.partIdAt(0), 101);
  EXPECT_EQ(titles.partTitleAt(0), "");
  EXPECT_EQ(titles.partIdAt(1), 1);
  EXPECT_EQ(titles.partTitleAt(1), "null shells for visualization");
  EXPECT_EQ(titles.numContactTitles(), 0u);
}

}  // namespace
