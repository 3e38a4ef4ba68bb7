/*
 * Checks how app::NodeMapper turns the node words of one dimension into a sorted list without
 * repeats, and how NodeMapView translates between node numbers, which start at 1, and local
 * indices, which start at 0. A map is filled once per dimension, by initialize_,
 * initializeRecords_ or the view() that takes a list; view() with the dimension alone then reads
 * it. Further cases cover refused input: numbers outside the model, a second filling, empty maps
 * and dimensions above 3.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/NodeMapper.h"

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

std::vector<std::int64_t> listOf(NodeMapView::Span<std::int64_t> s) { return {s.begin(), s.end()}; }

// The local index of every node number of the model.
std::vector<std::int64_t> localIndices(const NodeMapView& v) {
  // Entry n - 1 belongs to node number n, and -1 marks a node that is not used.
  std::vector<std::int64_t> out;
  for (std::uint64_t n = 1; n <= v.nodeCount(); ++n)
    out.push_back(v.localIndex(static_cast<std::int64_t>(n)));
  return out;
}

}  // namespace

TEST(NodeMapper, SortsDropsRepeatsAndInverts) {
  app::NodeMapper m(8);
  // Node 7 occurs twice and is kept once. The sorted list 3, 5, 7 gives these nodes the indices 0,
  // 1 and 2.
  const std::vector<std::int64_t> nodes{7, 3, 7, 5};
  const NodeMapView v = m.view(2, nodes.data(), nodes.size());
  EXPECT_EQ(listOf(v.nodes()), (std::vector<std::int64_t>{3, 5, 7}));
  EXPECT_EQ(localIndices(v), (std::vector<std::int64_t>{-1, -1, 0, -1, 1, -1, 2, -1}));
  EXPECT_EQ(v.localIndex(5), 1);
  EXPECT_EQ(v.localIndex(4), -1);
  EXPECT_FALSE(v.isUsed(8));
  EXPECT_TRUE(v.isUsed(7));
  EXPECT_EQ(v.nodeNumber(2), 7);
  EXPECT_EQ(listOf(m.view(2).nodes()), listOf(v.nodes()));
}

TEST(NodeMapper, BeamRecordsContributeTheirTwoEndNodes) {
  app::NodeMapper m(9);
  // Two records of six words. Only the end nodes 5, 7 and 7, 3 count; the third words 9 and 2 are
  // valid node numbers and still must not appear.
  const std::vector<std::int64_t> beams{5, 7, 9, 0, 0, 1, 7, 3, 2, 0, 0, 1};
  EXPECT_EQ(listOf(m.view(1, beams.data(), beams.size()).nodes()), (std::vector<std::int64_t>{3, 5, 7}));
  app::NodeMapper n(9);
  // Seven words are one record and a rest, and a fresh mapper leaves the length as the only thing
  // to refuse.
  const std::vector<std::int64_t> seven(7, 1);
  EXPECT_THAT([&] { n.view(1, seven.data(), seven.size()); },
              ThrowsMessage<std::runtime_error>(
                  StrEq("app::NodeMapper::initialize_:Connectivity for beams must be divisble by 6")));
}

// Records of several words: the leading node words count, words that are 0
// hold no node, and the rest of a record is never read as a node.
TEST(NodeMapper, RecordsContributeTheirNonZeroNodeWords) {
  struct Case {
    const char* name;
    std::uint64_t recordWords;
    std::uint64_t nodeWords;
    std::vector<std::int64_t> records;
    std::vector<std::int64_t> nodes;
  };
  // The words after the node words are chosen to do harm if read: 77, -5, 99 and 500 lie outside
  // 1..9 and would raise an error. In "padded" the node words are 0, 4, 0 and 6, 0, 4, which
  // leaves 4 and 6.
  const Case cases[] = {
      {"shells", 5, 4, {9, 2, 3, 3, 77, 2, 9, 1, 1, -5}, {1, 2, 3, 9}},
      {"padded", 4, 3, {0, 4, 0, 0, 6, 0, 4, 99}, {4, 6}},
      {"one node each", 2, 1, {8, 0, 8, 1, 3, 500}, {3, 8}},
  };
  for (const Case& c : cases) {
    app::NodeMapper m(9);
    // The call takes the number of records, not of words.
    const std::uint64_t count = c.records.size() / c.recordWords;
    const std::vector<std::int64_t> lookup =
        m.initializeRecords_(2, c.records.data(), count, c.recordWords, c.nodeWords);
    const NodeMapView v = m.view(2);
    EXPECT_EQ(listOf(v.nodes()), c.nodes) << c.name;
    for (std::size_t k = 0; k < c.nodes.size(); ++k)
      EXPECT_EQ(v.localIndex(c.nodes[k]), static_cast<std::int64_t>(k)) << c.name;
    // The lookup handed back agrees with the view for every node number.
    EXPECT_EQ(lookup, localIndices(v)) << c.name;
    // The lookup has one entry for each of the nine nodes, so the entries of -1 are nine less the
    // nodes used.
    const auto unused = std::count(lookup.begin(), lookup.end(), -1);
    EXPECT_EQ(unused, 9 - static_cast<std::ptrdiff_t>(c.nodes.size())) << c.name;
  }
  // The first node word out of range in record order is named; the map stays empty.
  app::NodeMapper m(4);
  // The node words are 1, 7 and 9, -2. Three are out of range, and 7 comes first.
  const std::vector<std::int64_t> bad{1, 7, 0, 9, -2, 3};
  EXPECT_THAT([&] { m.initializeRecords_(3, bad.data(), 2, 3, 2); },
              ThrowsMessage<std::runtime_error>(
                  StrEq("app::NodeMapper::initialize_:Node number 7 out of range 1..4 for refDim=3")));
  // Here -2 comes before 9, so the error follows record order and not size. That this call reaches
  // the range check shows that the refused one before it left dimension 3 unfilled.
  const std::vector<std::int64_t> late{1, 2, 0, -2, 9, 3};
  EXPECT_THAT([&] { m.initializeRecords_(3, late.data(), 2, 3, 2); },
              ThrowsMessage<std::runtime_error>(
                  StrEq("app::NodeMapper::initialize_:Node number -2 out of range 1..4 for refDim=3")));
  EXPECT_THROW(m.view(3), std::runtime_error);
}

TEST(NodeMapper, Errors) {
  app::NodeMapper m(4);
  const std::vector<std::int64_t> ok{1, 2};
  m.initialize_(2, ok.data(), ok.size());
  // A second filling is refused even with the identical list.
  EXPECT_THAT([&] { m.initialize_(2, ok.data(), ok.size()); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::initialize_:Maps are not empty for refDim=2")));
  EXPECT_THAT([&] { m.view(0); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::view:Maps are empty for refDim=0")));
  // An empty list, here with a null pointer, is accepted but leaves the map empty, so the error
  // comes only from the view.
  m.initialize_(3, nullptr, 0);
  EXPECT_THAT([&] { m.view(3); },
              ThrowsMessage<std::runtime_error>(StrEq("app::NodeMapper::view:Maps are empty for refDim=3")));
  // A dimension above 3 raises std::out_of_range, which is not a std::runtime_error, so a handler
  // for the map errors does not catch it.
  EXPECT_THROW(m.view(4), std::out_of_range);
  EXPECT_THROW(m.initialize_(4, ok.data(), ok.size()), std::out_of_range);
}

TEST(NodeMapper, RefusesNodeNumbersOutsideTheModel) {
  // The values just outside 1..4 and a negative one. Unlike initializeRecords_, which skips a 0,
  // initialize_ refuses it.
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
  // One node is used, so 0 is the only local index.
  EXPECT_THROW(v.nodeNumber(1), std::out_of_range);
}
