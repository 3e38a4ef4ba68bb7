// Geometry words decoded from memory, in both word sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/GeometryDecode.h"
#include "d3plot/Words.h"
#include "ExpectError.h"
#include "WordBuffer.h"

namespace {

using namespace d3plot::detail;

template <class W>
class GeometryDecode : public testing::Test {};
using WordTypes = testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(GeometryDecode, WordTypes);

TYPED_TEST(GeometryDecode, RealsWidenToDouble) {
  using Real = typename TypeParam::Real;
  std::string b;
  wordbuf::putReals<TypeParam>(b, {1.5, -0.25, 1e30, 0});
  EXPECT_EQ(decodeReals<TypeParam>(b.data(), 4), (std::vector<double>{1.5, -0.25, double(Real(1e30)), 0.0}));
  EXPECT_TRUE(decodeReals<TypeParam>(b.data(), 0).empty());
}

TYPED_TEST(GeometryDecode, IntegersKeepTheirSign) {
  using Int = typename TypeParam::Int;
  const Int lowest = std::numeric_limits<Int>::min();
  std::string b;
  wordbuf::putInts<TypeParam>(b, {-1, 7, lowest, std::numeric_limits<Int>::max()});
  EXPECT_EQ(decodeInts<TypeParam>(b.data(), 4),
            (std::vector<std::int64_t>{-1, 7, lowest, std::numeric_limits<Int>::max()}));
  // A count below the buffer decodes only the leading words.
  EXPECT_EQ(decodeInts<TypeParam>(b.data(), 1), std::vector<std::int64_t>{-1});
}

TEST(CheckNodeNumbers, AcceptsNodesFromOneToTheNodeCountAndSkipsOtherWords) {
  // Beam words 3 to 6 are no node numbers of the element.
  EXPECT_NO_THROW(checkNodeNumbers({1, 4, 0, -5, 99, 7}, kBeams, 4, "op"));
  EXPECT_NO_THROW(checkNodeNumbers({1, 2, 3, 4, 5, 6, 7, 8, -1}, kSolids, 8, "op"));
  EXPECT_NO_THROW(checkNodeNumbers({}, kShells, 0, "op"));
}

TEST(CheckNodeNumbers, NamesClassElementAndNode) {
  struct Case {
    std::vector<std::int64_t> records;
    const ElementClass& cls;
    std::int64_t numNodes;
    std::string error;
  };
  const std::vector<Case> cases{
      {{1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 2, 3, 4, 5, 6, 7, 0, 1}, kSolids, 8,
       "op: solid connectivity: node number 0 of solid 2 is outside 1 to 8"},
      {{1, 2, 3, 4, 5, 6, 7, 9, 1}, kThickShells, 8,
       "op: thick-shell connectivity: node number 9 of thick shell 1 is outside 1 to 8"},
      {{1, 2, 2, 0, 0, 1, 3, -1, 1, 0, 0, 1}, kBeams, 3,
       "op: beam connectivity: node number -1 of beam 2 is outside 1 to 3"},
      {{1, 2, 3, 3, 1, 1, 2, 5, 4, 1}, kShells, 4,
       "op: shell connectivity: node number 5 of shell 2 is outside 1 to 4"},
      {{1, 2, 3, 0}, kTet10ExtraNodes, 3,
       "op: 10-node tetrahedron extra nodes: node number 0 of 10-node tetrahedron 2 is outside 1 to 3"},
      {{1, 1, 1, 1, 1}, kShells, 0, "op: shell connectivity: node number 1 of shell 1 is outside 1 to 0"},
  };
  for (const auto& c : cases)
    expectRuntimeError([&] { checkNodeNumbers(c.records, c.cls, c.numNodes, "op"); }, c.error);
}

}  // namespace
