/*
 * Checks the reader of spcforc text: which lines open and end a time block, how node numbers and
 * forces are taken from a line, and how blocks are looked up by time. Each test builds a text from
 * the helpers for time and node lines, reads it from a string stream with standard error captured,
 * and compares blocks and warnings. Forces are looked up under the node number minus one
 * throughout. Faults in a single node's numbers are tolerated, while a line without a needed key
 * or a usable time makes the whole reader invalid.
 */
#include "ascii/Spcforc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "AsciiFiles.h"
#include "support/ErrorText.h"

namespace {

using asciitest::kHeading;
using asciitest::kResultants;
using asciitest::nodeLine;
using asciitest::timeLine;
using Force = std::array<double, 3>;

struct Read {
  std::unique_ptr<Spcforc> reader;
  std::string warnings;
};

// The stream is gone when this returns, so the reader must have taken everything it needs in its
// constructor.
Read readText(const std::string& text) {
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  auto reader = std::make_unique<Spcforc>(in);
  return {std::move(reader), testing::internal::GetCapturedStderr()};
}

// The index is the node number minus one. A missing index fails the test and yields NaNs, which
// equal nothing, so the caller's comparison fails too and the end iterator is not dereferenced.
Force forceOf(const NodeForceMap& nodes, std::int64_t index) {
  const auto it = nodes.find(index);
  EXPECT_NE(it, nodes.end()) << "index " << index;
  return it == nodes.end() ? Force{NAN, NAN, NAN} : it->second;
}

// Three blocks written in the order 0.002, 0.0, 0.001, each closed by the resultant line.
std::string threeBlocks() {
  return kHeading + timeLine("2.00000E-03") + nodeLine(1, "  3.0000E+00  -3.0000E+00   3.5000E-01") +
         nodeLine(12, "  1.0000E+01   2.0000E+01   3.0000E+01") + kResultants + "\n" + kHeading +
         timeLine("0.00000E+00") + nodeLine(1, "  1.0000E+00   2.0000E+00   3.0000E+00") + kResultants +
         "\n" +
         timeLine("1.00000E-03") + nodeLine(5, " -4.0000E+00   0.0000E+00   5.0000E-01") +
         nodeLine(1, "  2.0000E+00   0.0000E+00   0.0000E+00") + kResultants;
}

TEST(Spcforc, ReadsBlocksOutOfOrderIntoAscendingTimes) {
  const Read r = readText(threeBlocks());
  ASSERT_TRUE(r.reader->isValid());
  EXPECT_EQ(r.warnings, "");
  const Spcforc& s = *r.reader;
  ASSERT_EQ(s.numBlocks(), 3u);
  for (double t : {0.0, 0.001, 0.002}) EXPECT_TRUE(s.hasTime(t)) << t;
  EXPECT_FALSE(s.hasTime(0.0015));

  EXPECT_EQ(s.view(0.0).size(), 1u);
  EXPECT_EQ(forceOf(s.view(0.0), 0), (Force{1, 2, 3}));
  EXPECT_EQ(s.view(0.001).size(), 2u);
  EXPECT_EQ(forceOf(s.view(0.001), 4), (Force{-4, 0, 0.5}));  // node 5 under index 4
  EXPECT_EQ(forceOf(s.view(0.001), 0), (Force{2, 0, 0}));
  EXPECT_EQ(forceOf(s.view(0.002), 11), (Force{10, 20, 30}));
  EXPECT_EQ(forceOf(s.view(0.002), 0), (Force{3, -3, 0.35}));

  std::ostringstream dump;
  s.print(dump);
  // Times and indices both come out ascending, although the block of 0.001 lists node 5 ahead of
  // node 1 in the text.
  EXPECT_EQ(dump.str(),
            "Time stamp = 0\n  -- Num nodes = 1\n    -- 0 -> 1, 2, 3\n"
            "Time stamp = 0.001\n  -- Num nodes = 2\n    -- 0 -> 2, 0, 0\n    -- 4 -> -4, 0, 0.5\n"
            "Time stamp = 0.002\n  -- Num nodes = 2\n    -- 0 -> 3, -3, 0.35\n    -- 11 -> 10, 20, 30\n");
}

TEST(Spcforc, TimeLookups) {
  const Read r = readText(threeBlocks());
  const Spcforc& s = *r.reader;
  // Pairs of a time asked for and the block time expected: the greatest one not above it, so
  // 0.0015 gives 0.001. A time ahead of all blocks, -0.5, gives the first block instead of an
  // error.
  const std::pair<double, double> floors[] = {
      {0.0015, 0.001}, {0.002, 0.002}, {0.005, 0.002}, {-0.5, 0.0},
      {0.0, 0.0},      {0.0009999, 0.0}, {0.001, 0.001}};
  for (const auto& [t, floor] : floors) EXPECT_EQ(s.floorTime(t), floor) << t;
  // Unlike floorTime, view takes only the exact time of a block, so other times have to go through
  // floorTime first.
  EXPECT_EQ(testsupport::errorOf([&] { s.view(0.0015); }), "Spcforc::view::Cannot find time.");
  EXPECT_EQ(testsupport::errorOf([&] { s.view(0.005); }), "Spcforc::view::Cannot find time.");
  EXPECT_EQ(testsupport::errorOf([&] { s.view(-1.0); }), "Spcforc::view::Cannot find time.");
}

TEST(Spcforc, ForceLookupLeavesTheOutputAloneForAnUnlistedNode) {
  const Read r = readText(threeBlocks());
  const NodeForceMap& nodes = r.reader->view(0.001);
  // The preset values show whether force writes to the array when it returns false. Its first
  // argument is an index: 1 stands for node 2, which this block does not list.
  double out[3] = {7, 8, 9};
  EXPECT_FALSE(Spcforc::force(1, nodes, out));
  EXPECT_THAT(out, testing::ElementsAre(7, 8, 9));
  EXPECT_TRUE(Spcforc::force(4, nodes, out));
  EXPECT_THAT(out, testing::ElementsAre(-4, 0, 0.5));
}

TEST(Spcforc, NodeLines) {
  const std::string text =
      timeLine("1.0") + nodeLine(3, "1.5 2.5") +                  // third component missing
      nodeLine(4, "") +                                           // all missing
      nodeLine(5, "1.0 abc 3.0") +                                // unreadable second and what follows
      " node=  abc local x,y,z forces = 7 8 9\n" +                // unreadable node number: index -1
      " node=      6 global x,y,z forces = 1 1 1\n" +             // other coordinate system: skipped
      nodeLine(3, "9 9 9") +                                      // duplicate: first kept
      " node=      7 local x,y,z forces = 1e999 -2E+1 .5e1 junk\n" +  // out of range component: 0.0
      "node=8 nothing before; local x,y,z later forces =4 5 6\r\n" +  // keys anywhere, carriage return
      // Numbers whose index (number - 1) lies outside 64 bits: skipped; the extremes that have one.
      " node=-9223372036854775808 local x,y,z forces = 1 1 1\n" +
      " node=99999999999999999999 local x,y,z forces = 2 2 2\n" +
      " node=-9223372036854775807 local x,y,z forces = 3 3 3\n" +
      " node= 9223372036854775807 local x,y,z forces = 4 4 4\n";
  const Read r = readText(text);
  ASSERT_TRUE(r.reader->isValid());
  // Warnings for another coordinate system and for duplicates name the index, so node 6 appears as
  // 5. A number out of range has no index and is shown as written.
  EXPECT_EQ(r.warnings,
            "(WW) Spcforc::skip node-id 5. Only x,y,z coordinate system is supported.\n"
            "(WW) Spcforc::node-id 2: Duplicate. Node not inserted.\n"
            "(WW) Spcforc::skip node -9223372036854775808. The node number is out of range.\n"
            "(WW) Spcforc::skip node 99999999999999999999. The node number is out of range.\n");
  const NodeForceMap& nodes = r.reader->view(1.0);
  // Indices 2, 3, 4, -1, 6 and 7 and the two extremes; index 5 was skipped and the second line of
  // node 3 dropped.
  EXPECT_EQ(nodes.size(), 8u);
  // Node -9223372036854775807 minus one is just the smallest 64-bit value; one number lower would
  // overflow.
  EXPECT_EQ(forceOf(nodes, std::numeric_limits<std::int64_t>::min()), (Force{3, 3, 3}));
  EXPECT_EQ(forceOf(nodes, std::numeric_limits<std::int64_t>::max() - 1), (Force{4, 4, 4}));
  EXPECT_EQ(forceOf(nodes, 2), (Force{1.5, 2.5, 0}));
  EXPECT_EQ(forceOf(nodes, 3), (Force{0, 0, 0}));
  // Reading stops at "abc", so the 3.0 after it is not taken for the third component.
  EXPECT_EQ(forceOf(nodes, 4), (Force{1, 0, 0}));
  EXPECT_EQ(forceOf(nodes, -1), (Force{7, 8, 9}));
  // 1e999 counts as 0 but does not stop the reading: -2E+1 and .5e1 still follow as -20 and 5.
  EXPECT_EQ(forceOf(nodes, 6), (Force{0, -20, 5}));
  EXPECT_EQ(forceOf(nodes, 7), (Force{4, 5, 6}));
  EXPECT_EQ(nodes.count(5), 0u);
}

// The time follows the last "=" of its line; number and forces follow the first of their keys.
TEST(Spcforc, WhichKeyOfALineCounts) {
  // The time line has three "=" signs, and 2.5E-03 after the last one is taken, not 9.0 or 12. The
  // node line has both keys twice, and the first of each gives node 4 with 1 2 3.
  const Read r = readText(" output at time = 9.0 (cycle = 12)   t =  2.5E-03 s\n"
                          " node=   4 local x,y,z forces = 1 2 3 node= 7 forces = 9 9 9\n");
  ASSERT_TRUE(r.reader->isValid());
  ASSERT_EQ(r.reader->numBlocks(), 1u);
  ASSERT_TRUE(r.reader->hasTime(2.5e-3));
  const NodeForceMap& nodes = r.reader->view(2.5e-3);
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_EQ(forceOf(nodes, 3), (Force{1, 2, 3}));
}

TEST(Spcforc, BlockBoundaries) {
  const std::string text =
      "output at time = 5.0\n" + nodeLine(1, "1 1 1") +        // time line at the first character: none
      "  output at time = 6.0\n" + nodeLine(1, "1 1 1") +      // at the third: none
      timeLine("1.0") + "\n" + nodeLine(2, "2 2 2") +            // blank line: empty block, node line ignored
      timeLine("2.0") + nodeLine(3, "3 3 3") + timeLine("3.0") +  // ends block 2.0 and is not read itself
      nodeLine(4, "4 4 4") + "text\n" +
      timeLine("4.0") + " node=5 local x,y,z forces = 5 5 5";  // last line without line feed
  const Read r = readText(text);
  ASSERT_TRUE(r.reader->isValid());
  const Spcforc& s = *r.reader;
  // Blocks 1.0, 2.0 and 4.0. The line of time 3.0 is used up as the end of block 2.0, so node 4
  // after it belongs to no block.
  EXPECT_EQ(s.numBlocks(), 3u);
  EXPECT_FALSE(s.hasTime(5.0));
  EXPECT_FALSE(s.hasTime(6.0));
  EXPECT_FALSE(s.hasTime(3.0));
  // The block exists although it holds no node; hasTime and view treat it like the others.
  EXPECT_TRUE(s.view(1.0).empty());
  EXPECT_EQ(s.view(2.0).size(), 1u);
  EXPECT_EQ(forceOf(s.view(2.0), 2), (Force{3, 3, 3}));
  EXPECT_EQ(forceOf(s.view(4.0), 4), (Force{5, 5, 5}));
}

TEST(Spcforc, CarriageReturnsChangeNoResult) {
  std::string crlf;
  for (char c : threeBlocks()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const Read plain = readText(threeBlocks()), windows = readText(crlf);
  ASSERT_TRUE(windows.reader->isValid());
  std::ostringstream a, b;
  plain.reader->print(a);
  windows.reader->print(b);
  // The dump holds times, indices and forces, so equal dumps stand for equal content.
  EXPECT_EQ(b.str(), a.str());
}

TEST(Spcforc, BlocksOfEqualTimeAreAllKeptAndTheFirstInFileOrderIsFound) {
  // The block of 1.0 has to move ahead of the first 2.0, and this sorting must keep the two blocks
  // of 2.0 in file order, or view would return the later one.
  const Read r = readText(timeLine("2.0") + nodeLine(1, "1 0 0") + "\n" + timeLine("1.0") +
                          nodeLine(1, "5 0 0") +
                          "\n" + timeLine("2.0") + nodeLine(1, "2 0 0") + "\n");
  ASSERT_EQ(r.reader->numBlocks(), 3u);
  EXPECT_EQ(forceOf(r.reader->view(2.0), 0), (Force{1, 0, 0}));
  EXPECT_EQ(r.reader->floorTime(2.5), 2.0);
}

TEST(Spcforc, WithoutTimeLinesTheReaderIsValidAndEmpty) {
  // In the second text the node line comes before any time line and is passed over without a
  // warning.
  for (const std::string& text : {std::string(), kHeading + nodeLine(1, "1 2 3") + kResultants}) {
    const Read r = readText(text);
    EXPECT_TRUE(r.reader->isValid());
    EXPECT_TRUE(r.reader->empty());
    EXPECT_EQ(r.warnings, "");
    EXPECT_FALSE(r.reader->hasTime(0.0));
    EXPECT_EQ(testsupport::errorOf([&] { r.reader->view(0.0); }), "Spcforc::view::Cannot find time.");
    // floorTime has no block to fall back on here and throws, so callers have to check empty
    // first.
    EXPECT_EQ(testsupport::errorOf([&] { r.reader->floorTime(0.0); }),
              "Spcforc::floorTime::No time data available.");
  }
}

TEST(Spcforc, ReadingErrorsMakeTheReaderInvalid) {
  // nan and inf are refused like unreadable text, though std::stod itself accepts both words. In
  // the last case the key reads "force" instead of "forces": a missing key ends in an invalid
  // reader, where an unreadable number would only count as 0.
  const std::pair<std::string, std::string> cases[] = {
      {" output at time 1.0\n", "(WW) Spcforc::Spcforc::getTime_: Cannot extract time value!\n"},
      {" output at time = \n", "(WW) Spcforc::stod\n"},
      {" output at time = abc\n", "(WW) Spcforc::stod\n"},
      {" output at time = nan\n", "(WW) Spcforc::stod\n"},
      {" output at time = inf\n", "(WW) Spcforc::stod\n"},
      {" output at time = 1e999\n", "(WW) Spcforc::stod\n"},
      {timeLine("1.0") + nodeLine(1, "1 2 3") + " node=   2 local x,y,z force = 1 2 3\n" + timeLine("2.0"),
       "(WW) Spcforc::Spcforc::parseNodeSet_:Cannot find force-key!\n"},
  };
  for (const auto& [text, warning] : cases) {
    // Each faulty text follows three good blocks, so one fault is enough to make the reader
    // invalid whatever was read ahead of it.
    const Read r = readText(threeBlocks() + text);
    EXPECT_FALSE(r.reader->isValid()) << text;
    EXPECT_EQ(r.warnings, warning) << text;
  }
}

}  // namespace
