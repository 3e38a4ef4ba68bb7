#include "d3plot/HeaderParser.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "d3plot/DESHandler.h"
#include "ScratchFiles.h"
#include "support/D3plotWriter.h"

namespace {

using d3plot::HeaderParser;
using fixture::TempDir;
using scratch::Words4;
using scratch::Words8;
using testing::HasSubstr;
using testing::StartsWith;

std::string errorOf(const std::filesystem::path& root) {
  try {
    HeaderParser p(root);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

std::string wordSizeError(const std::filesystem::path& root) {
  return "HeaderParser::HeaderParser::cannot determine word-size.Check file: " + root.string() + "_dbg.txt";
}

TEST(HeaderParser, Reads4ByteControlWords) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>();
  w.setText(0, "   Crash test   ");
  w.setInt(10, 1599470976);
  w.setInt(12, -971122755);
  for (std::int64_t i = 15; i < 64; ++i) w.setInt(i, 1000 + i);
  w.setInt(23, -16);   // NEL8
  w.setInt(54, 0);     // NPEFG
  w.setInt(57, 0);     // EXTRA
  scratch::writeFile(dir.path() / "d3plot", w.bytes());

  HeaderParser p(dir.path() / "d3plot");
  EXPECT_EQ(p.wordSize(), 4);
  const auto& h = p.header();
  EXPECT_EQ(h.wordSize, 4);
  EXPECT_EQ(p.title(), "Crash test");
  EXPECT_EQ(h.title.size(), 40u);
  EXPECT_EQ(h.runtime, 1599470976);
  EXPECT_EQ(h.INUM, 1);
  EXPECT_EQ(h.sourceVersion, -971122755);
  EXPECT_EQ(p.releaseNumber(), "R920");
  EXPECT_EQ(h.version, 960.0);
  EXPECT_EQ(h.NDIM, 1015);
  EXPECT_EQ(h.NEL8, -16);
  EXPECT_EQ(h.IOSHL[3], 1046);
  EXPECT_EQ(h.IDTDT, 1056);
  EXPECT_EQ(h.WORDS[5], 1063);
  EXPECT_FALSE(p.extraHeader());
  EXPECT_FALSE(p.desHandler());
}

TEST(HeaderParser, Reads8ByteControlWords) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words8>();
  w.setText(0, std::string(80, 'T'));
  w.setText(13 * 8, " R14");
  w.setReal(14, 971.5);
  w.setInt(16, 5000000000);  // NUMNP beyond 32 bits
  w.setInt(36, -10003);      // MAXINT
  scratch::writeFile(dir.path() / "d3plot", w.bytes());

  HeaderParser p(dir.path() / "d3plot");
  EXPECT_EQ(p.wordSize(), 8);
  EXPECT_EQ(p.header().wordSize, 8);
  EXPECT_EQ(p.title(), std::string(80, 'T'));
  EXPECT_EQ(p.releaseNumber(), "R14");
  EXPECT_EQ(p.header().version, 971.5);
  EXPECT_EQ(d3plot::NUMNP(p.header()), 5000000000);
  EXPECT_EQ(d3plot::MAXINT(p.header()), 3);
  EXPECT_EQ(d3plot::precision(p.header()), "double precision");
}

TEST(HeaderParser, TitleBlankThroughoutIsEmpty) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>();
  w.setText(0, std::string(40, ' '));
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_EQ(HeaderParser(dir.path() / "d3plot").title(), "");
}

// Plausibility of the 4-byte reading; a 64-word file is too short to be read
// with 8-byte words, so a failed test ends with the word-size error.
TEST(HeaderParser, PlausibilityBounds) {
  struct Case {
    double version;
    std::int64_t inum;
    std::string release;
    bool valid;
  };
  const Case cases[] = {
      {960.0, 1, "R920", true},       {900.0, 1, "R920", false},      {900.5, 1, "R920", true},
      {999.9, 1, "R920", true},       {1000.0, 1, "R920", false},     {960.0, 0, "R920", false},
      {960.0, 27, "R920", false},     {960.0, 1000, "R920", false},   {960.0, 1027, "R920", false},
      {960.0, 26, "R920", true},      {960.0, 1001, "R920", true},    {960.0, 1026, "R920", true},
      {960.0, 1, "R92 ", true},       {960.0, 1, " R9\0", false},     {960.0, 1, "R9\xe9\xe9", false},
      {960.0, 1, "r9z\xff", true},    {-960.0, 1, "R920", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto w = scratch::plausibleControlWords<Words4>();
    w.setReal(14, c.version);
    w.setInt(11, c.inum);
    w.setText(13 * 4, std::string(c.release.data(), 4));
    scratch::writeFile(dir.path() / "d3plot", w.bytes());
    const std::string expected = c.valid ? "no error" : wordSizeError(dir.path() / "d3plot");
    EXPECT_EQ(errorOf(dir.path() / "d3plot"), expected)
        << "version " << c.version << " INUM " << c.inum << " release '" << c.release << "'";
  }
}

TEST(HeaderParser, ShortRootLeavesEmptyDebugFile) {
  TempDir dir;
  const auto root = dir.path() / "d3plot";
  auto w = scratch::plausibleControlWords<Words4>();
  w.bytes().resize(255);
  scratch::writeFile(root, w.bytes());
  scratch::writeFile(dir.path() / "d3plot_dbg.txt", std::vector<char>(100, 'x'));

  EXPECT_EQ(errorOf(root), wordSizeError(root));
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "d3plot_dbg.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "d3plot_dbg.txt"), 0u);
}

TEST(HeaderParser, TruncatedEightByteRootIsNotDecodedWithZeros) {
  // A plausible 8-byte header cut after 300 bytes: the words that are missing
  // must not be taken as zeros.
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words8>();
  w.bytes().resize(300);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_EQ(errorOf(dir.path() / "d3plot"), wordSizeError(dir.path() / "d3plot"));
}

TEST(HeaderParser, EightByteRootThatAlsoPassesAsFourByteIsFourByte) {
  // The title bytes of an 8-byte root decode, read as 4-byte words, to
  // INUM 1 (word 11), release "R920" (word 13) and version 960 (word 14).
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words8>();
  Words4 low(16);
  low.setInt(11, 1);
  low.setText(13 * 4, "R920");
  low.setReal(14, 960.0);
  w.setText(0, std::string(low.bytes().begin(), low.bytes().end()));
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_EQ(HeaderParser(dir.path() / "d3plot").wordSize(), 4);
}

TEST(HeaderParser, RootThatCannotBeOpened) {
  TempDir dir;
  EXPECT_EQ(errorOf(dir.path() / "missing"), "d3plot::HeaderParser::Could not open file!");
  EXPECT_EQ(errorOf(dir.path()), "d3plot::HeaderParser::Could not open file!");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing_dbg.txt"));
}

template <class Buffer>
void checkExtraControlWords(std::int64_t wordSize) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Buffer>(128);
  w.setInt(57, 64);  // EXTRA
  for (std::int64_t i = 0; i < 64; ++i) w.setInt(64 + i, -i);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  HeaderParser p(dir.path() / "d3plot");
  EXPECT_EQ(p.wordSize(), wordSize);
  ASSERT_TRUE(p.extraHeader());
  EXPECT_EQ(p.extraHeader()->NEL20(), 0);
  EXPECT_EQ(p.extraHeader()->NT3D(), -1);
  EXPECT_EQ(p.extraHeader()->values[63], -63);
}

TEST(HeaderParser, ExtraControlWordsOfBothWordSizes) {
  checkExtraControlWords<Words4>(4);
  checkExtraControlWords<Words8>(8);
}

TEST(HeaderParser, RootEndingInsideExtraControlWordsFails) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>(100);
  w.setInt(57, 1);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_EQ(errorOf(dir.path() / "d3plot"), "d3plot::InputFile::read: Cannot read 256 bytes at byte 256 of file '" +
                                         (dir.path() / "d3plot").string() + "' (file size 400 bytes)");
}

TEST(HeaderParser, DumpWithAndWithoutExtraSection) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>(128);
  scratch::writeFile(dir.path() / "plain", w.bytes());
  w.setInt(57, 64);
  w.setInt(65, 7);  // NT3D
  scratch::writeFile(dir.path() / "extra", w.bytes());

  std::ostringstream plain, extra;
  plain << HeaderParser(dir.path() / "plain");
  extra << HeaderParser(dir.path() / "extra");
  EXPECT_THAT(plain.str(), StartsWith("H E A D E R   D A T A\n---------------------\n**\n"));
  EXPECT_THAT(plain.str(), testing::EndsWith("WORDS: 0 0 0 0 0 0 \n\n"));
  EXPECT_THAT(plain.str(), testing::Not(HasSubstr("E X T R A")));
  EXPECT_THAT(extra.str(), HasSubstr("WORDS: 0 0 0 0 0 0 \n\nE X T R A   H E A D E R   D A T A\n"
                                     "---------------------------------\nNEL20     : 0\nNT3D      : 7\n"));
  EXPECT_THAT(extra.str(), testing::EndsWith("UNUSED[45]: 0\n\n"));
}

// DES header data: NDEDB 1 and one VERSION 1 block with NDEGE 5, right after
// the control words (and the extra control words when there are any).
template <class Buffer>
void checkDesHeader(bool withExtra) {
  TempDir dir;
  const std::int64_t at = withExtra ? 128 : 64;
  auto w = scratch::plausibleControlWords<Buffer>(at + 9);
  w.setInt(54, 1000000);  // NPEFG
  if (withExtra) {
    w.setInt(57, 64);
    for (std::int64_t i = 64; i < 128; ++i) w.setInt(i, 99);
  }
  w.setInt(at, 1);
  w.setInt(at + 2, 5);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  HeaderParser p(dir.path() / "d3plot");
  ASSERT_TRUE(p.desHandler());
  EXPECT_EQ(p.desHandler()->VERSION(), 1);
  ASSERT_EQ(p.desHandler()->numControlBlocks(), 1u);
  EXPECT_EQ(p.desHandler()->controlBlock(0).NDEGE, 5);
  EXPECT_EQ(p.desHandler()->sizeNPEFG(), 9);
}

TEST(HeaderParser, DiscreteElementHeaderFollowsControlWords) {
  checkDesHeader<Words4>(false);
  checkDesHeader<Words4>(true);
  checkDesHeader<Words8>(false);
  checkDesHeader<Words8>(true);
}

// DES header data cut short: the error names the root.
TEST(HeaderParser, RootEndingInsideDiscreteElementHeaderNamesTheRoot) {
  TempDir dir;
  const auto root = dir.path() / "d3plot";
  const std::string prefix = "DESHandler::readBlocks_:File '" + root.string() + "' ends inside the DES header data";
  auto w = scratch::plausibleControlWords<Words4>();
  w.setInt(54, 1000000);  // NPEFG
  scratch::writeFile(root, w.bytes());
  EXPECT_EQ(errorOf(root), prefix + " (1 more words needed, 0 present)");

  // NDEDB 1, but only half of the block's eight words.
  auto cut = scratch::plausibleControlWords<Words8>(69);
  cut.setInt(54, 1000000);
  cut.setInt(64, 1);
  scratch::writeFile(root, cut.bytes());
  EXPECT_EQ(errorOf(root), prefix + " (8 more words needed, 4 present)");
}

TEST(HeaderParser, UnsupportedDiscreteElementHeaderPassesThrough) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>();
  w.setInt(54, 3000000);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_EQ(
      errorOf(dir.path() / "d3plot"),
      "DESHandler::DESHandler:version '3' not supported! Discrete-element particles of header versions other "
      "than 1 and 2 (NPEFG = 3000000) are not supported");
}

}  // namespace
