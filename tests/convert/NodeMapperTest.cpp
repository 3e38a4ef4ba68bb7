#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/NodeMapper.h"

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

std::vector<std::int64_t> listOf(NodeMapView::Span<std::int64_t> s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(NodeMapper, SortsDropsRepeatsAndInverts) {
  app::NodeMapper m(8);
  const std::vector<std::int64_t> nodes{7, 3, 7, 5};
  const NodeMapView v = m.view(2, nodes.data(), nodes.size());
  EXPECT_EQ(listOf(v.nodes()), (std::vector<std::int64_t>{3, 5, 7}));
  EXPECT_EQ(listOf(v.inverse()), (std::vector<std::int64_t>{-1, -1, 0, -1, 1, -1, 2, -1}));
  EXPECT_EQ(v.localIndex(5), 1);
  EXPECT_EQ(v.localIndex(4), -1);
  EXPECT_FALSE(v.isUsed(8));
  EXPECT_TRUE(v.isUsed(7));
  EXPECT_EQ(v.nodeNumber(2), 7);
  EXPECT_EQ(listOf(m.view(2).nodes()), listOf(v.nodes()));
}

TEST(NodeMapper, BeamRecordsContributeTheirTwoEndNodes) {
  app::NodeMapper m(9);
  const std::vector<std::int64_t> beams{5, 7, 9, 0, 0, 1, 7, 3, 2, 0, 0, 1};
  EXPECT_EQ(listOf(m.view(1, beams.data(), beams.size()).nodes()), (std::vector<std::int64_t>{3, 5, 7}));
  app::NodeMapper n(9);
  const std::vector<std::int64_t> seven(7, 1);
  EXPECT_THAT([&] { n.view(1, seven.data(), seven.size()); },
              ThrowsMessage<std::runtime_error>(
                  StrEq("app::NodeMapper::initialize_:Connectivity for beams must be divisble by 6")));
}

TEST(NodeMapper, Errors) {
  app::NodeMapper m(4);
  const std::vector<std::int64_t> ok{1, 2};
  m.initialize_(2, ok.data(), ok.size());
  EXPECT_THAT([&] { m.initialize_(2, ok.data(), ok.size()); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::initialize_:Maps are not empty for refDim=2")));
  EXPECT_THAT([&] { m.view(0); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::view:Maps are empty for refDim=0")));
  m.initialize_(3, nullptr, 0);
  EXPECT_THAT([&] { m.view(3); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::view:Maps are empty for refDim=3")));
  EXPECT_THROW(m.view(4), std::out_of_range);
  EXPECT_THROW(m.initialize_(4, ok.data(), ok.size()), std::out_of_range);
}

TEST(NodeMapper, RefusesNodeNumbersOutsideTheModel) {
  for (std::int64_t bad : {0, -3, 5}) {
    app::NodeMapper m(4);
    const std::vector<std::int64_t> nodes{2, bad};
    EXPECT_THAT([&] { m.initialize_(0, nodes.data(), nodes.size()); },
                ThrowsMessage<std::runtime_error>(HasSubstr("out of range")))
        << bad;
    // A refused list leaves the map empty and initializable.
    const std::vector<std::int64_t> ok{2};
    EXPECT_NO_THROW(m.initialize_(0, ok.data(), ok.size()));
  }
  app::NodeMapper m(4);
  const std::vector<std::int64_t> ok{2};
  const NodeMapView v = m.view(0, ok.data(), ok.size());
  EXPECT_THROW(v.localIndex(0), std::out_of_range);
  EXPECT_THROW(v.isUsed(5), std::out_of_range);
  EXPECT_THROW(v.nodeNumber(1), std::out_of_range);
}
