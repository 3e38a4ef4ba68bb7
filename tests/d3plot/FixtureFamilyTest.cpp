// The first readers against roots and families of the fixture writer, in both
// word sizes.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "d3plot/DESHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/Words.h"
#include "support/D3plotWriter.h"

namespace {

using fixture::D3plotWriter;

class BothWordSizes : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(WordSize, BothWordSizes, testing::Values(4, 8));

// A small shell model with `numStates` states.
D3plotWriter shellModel(int wordSize, int numStates) {
  D3plotWriter w(wordSize);
  w.header.title = "Fixture model";
  w.header.release = "R931";
  w.header.runtime = 1599470976;
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  w.model.shells = {{{1, 2, 3, 4}, 1}};
  w.model.beams = {{2, 5, 5, 0, 0, 2}};
  w.model.titles.header("Fixture model");
  for (int i = 0; i < numStates; ++i) {
    fixture::State s;
    s.time = 0.5 * i;
    s.globals.assign(6, 0.0);
    s.displacements = w.model.nodes;
    w.states.push_back(s);
  }
  return w;
}

TEST_P(BothWordSizes, HeaderParserReadsWhatTheWriterWrote) {
  fixture::TempDir dir;
  D3plotWriter w = shellModel(GetParam(), 2);
  // Every control word without a section of its own gets a value of its own.
  for (int i = 15; i < 64; ++i)
    if (i != fixture::cw::NPEFG && i != fixture::cw::EXTRA) w.set(i, 1000 + i);
  w.write(dir.path() / "d3plot");

  d3plot::HeaderParser p(dir.path() / "d3plot");
  EXPECT_EQ(p.wordSize(), GetParam());
  EXPECT_EQ(p.title(), "Fixture model");
  EXPECT_EQ(p.releaseNumber(), "R931");

  d3plot::Header expected(GetParam());
  expected.title = p.header().title;
  expected.runtime = 1599470976;
  expected.INUM = w.controlInt(fixture::cw::INUM);
  expected.sourceVersion = w.controlInt(fixture::cw::SOURCE_VERSION);
  expected.releaseNumber = "R931";
  expected.version = 960.0;
  for (int i = 15; i < 64; ++i) expected.setWord(i, w.controlInt(i));
  std::ostringstream got, want;
  got << p.header();
  want << expected;
  EXPECT_EQ(got.str(), want.str());
  EXPECT_FALSE(p.extraHeader());
  EXPECT_FALSE(p.desHandler());
}

TEST_P(BothWordSizes, DerivedCountsOfAWrittenModel) {
  fixture::TempDir dir;
  shellModel(GetParam(), 1).write(dir.path() / "d3plot");
  d3plot::HeaderParser p(dir.path() / "d3plot");
  EXPECT_EQ(d3plot::NUMNP(p.header()), 5);
  EXPECT_EQ(d3plot::NEL4(p.header()), 1);
  EXPECT_EQ(d3plot::NEL2(p.header()), 1);
  EXPECT_EQ(d3plot::NEL8(p.header()), 0);
  EXPECT_EQ(d3plot::dim(p.header()), 3);
  EXPECT_EQ(d3plot::NUMRBS(p.header()), 0);
}

TEST_P(BothWordSizes, ExtraControlWordsAndDiscreteElementHeader) {
  fixture::TempDir dir;
  D3plotWriter w = shellModel(GetParam(), 1);
  for (int i = 0; i < 64; ++i) w.setExtra(i, 7 * i);
  w.model.des = fixture::Des::single({{1, 10, 0.5, 2.0, 0.1}, {2, 10, 0.5, 2.0, 0.1}}, {{2, "FORCE"}});
  w.write(dir.path() / "d3plot");

  d3plot::HeaderParser p(dir.path() / "d3plot");
  ASSERT_TRUE(p.extraHeader());
  EXPECT_EQ(p.extraHeader()->NT3D(), 7);
  EXPECT_EQ(p.extraHeader()->values[63], 7 * 63);
  ASSERT_TRUE(p.desHandler());
  ASSERT_EQ(p.desHandler()->numControlBlocks(), 1u);
  const auto& block = p.desHandler()->controlBlock(0);
  EXPECT_EQ(block.NDESE, 2);
  EXPECT_EQ(block.NSEV, 1);
  ASSERT_EQ(block.variables.size(), 8u);
  EXPECT_EQ(block.variables.back().name(), "FORCE___");
}

TEST_P(BothWordSizes, MarkersOfTheRoot) {
  for (bool statesInRoot : {false, true}) {
    fixture::TempDir dir;
    D3plotWriter w = shellModel(GetParam(), 3);
    w.family.statesInRoot = statesInRoot;
    const fixture::Family f = w.write(dir.path() / "d3plot");
    FileHandler h(dir.path() / "d3plot", GetParam());
    EXPECT_EQ(h.eofPos1(), f.eofPos1) << "states in root " << statesInRoot;
    EXPECT_EQ(h.eofPos2(), f.eofPos2) << "states in root " << statesInRoot;
    ASSERT_EQ(h.numFiles(), f.files.size());
    for (std::size_t i = 0; i < h.numFiles(); ++i) EXPECT_EQ(h.fileSize(i), f.bytes[i].size());
  }
}

TEST_P(BothWordSizes, RootWithOneMarkerFails) {
  fixture::TempDir dir;
  D3plotWriter w = shellModel(GetParam(), 1);
  w.family.rootMarkers = 1;
  w.write(dir.path() / "d3plot");
  EXPECT_EQ(scratch::errorOf([&] { FileHandler h(dir.path() / "d3plot", GetParam()); }),
            "FileHandler::initializeEOF_:Too less eofs found in root!");
}

// One state per family file, more than 99 files: the files must come out in
// the order of their states.
TEST_P(BothWordSizes, FamilyFilesInStateOrder) {
  fixture::TempDir dir;
  const int numStates = 105;
  D3plotWriter w = shellModel(GetParam(), numStates);
  for (auto& s : w.states) s.newFile = true;
  const fixture::Family f = w.write(dir.path() / "d3plot");
  ASSERT_EQ(f.files.size(), static_cast<std::size_t>(numStates) + 1);

  FileHandler h(dir.path() / "d3plot", GetParam());
  ASSERT_EQ(h.numFiles(), f.files.size());
  EXPECT_EQ(h.file(100).filename(), "d3plot100");
  for (std::size_t i = 1; i < h.numFiles(); ++i) {
    const std::vector<char> word = d3plot::InputFile(h.file(i)).read(0, GetParam());
    const double time = d3plot::withWordSize(GetParam(), [&](auto ws) {
      return d3plot::realWord<decltype(ws)>(word.data(), 0);
    });
    EXPECT_EQ(time, 0.5 * static_cast<double>(i - 1)) << h.file(i);
  }
}

}  // namespace
