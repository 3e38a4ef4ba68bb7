#include "d3plot/HeaderParser.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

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

const std::string kWordSize = "HeaderParser::HeaderParser::cannot determine word-size. ";
const std::string kPassRoot =
    "Pass the root file of the d3plot database (the file whose name has no digits appended, as LS-DYNA "
    "writes it: d3plot).";

// The word-size error of a file of `size` bytes that is no root.
std::string wordSizeError(const std::filesystem::path& file, std::uintmax_t size, const std::string& fourByte,
                          const std::string& eightByte) {
  return kWordSize + "'" + file.string() + "' (" + std::to_string(size) +
         " bytes) is no d3plot root file: its first words are no d3plot control words " +
         "(read as 4-byte words: " + fourByte + "; as 8-byte words: " + eightByte + "). " + kPassRoot;
}

bool isWordSizeError(const std::string& text, const std::filesystem::path& file) {
  return text.rfind(kWordSize + "'" + file.string() + "' (", 0) == 0;
}

// The names in a directory.
std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
    const std::string error = errorOf(dir.path() / "d3plot");
    EXPECT_TRUE(c.valid ? error == "no error" : isWordSizeError(error, dir.path() / "d3plot"))
        << error << "\nversion " << c.version << " INUM " << c.inum << " release '" << c.release << "'";
  }
}

// Nothing is written beside the input: a debug file already there stays as it was.
TEST(HeaderParser, ShortRootIsExplainedAndNothingIsWrittenBesideIt) {
  TempDir dir;
  const auto root = dir.path() / "d3plot";
  auto w = scratch::plausibleControlWords<Words4>();
  w.bytes().resize(255);
  scratch::writeFile(root, w.bytes());
  scratch::writeFile(dir.path() / "d3plot_dbg.txt", std::vector<char>(100, 'x'));

  EXPECT_EQ(errorOf(root), wordSizeError(root, 255, "version 0, INUM 0", "version 0, INUM 0"));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"d3plot", "d3plot_dbg.txt"}));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "d3plot_dbg.txt"), 100u);

  scratch::writeFile(root, {});
  EXPECT_EQ(errorOf(root),
            kWordSize + "'" + root.string() + "' is empty: it is no d3plot root file. " + kPassRoot);
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"d3plot", "d3plot_dbg.txt"}));
}

TEST(HeaderParser, TruncatedEightByteRootIsNotDecodedWithZeros) {
  // A plausible 8-byte header cut after 300 bytes: the words that are missing
  // must not be taken as zeros.
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words8>();
  w.bytes().resize(300);
  scratch::writeFile(dir.path() / "d3plot", w.bytes());
  EXPECT_TRUE(isWordSizeError(errorOf(dir.path() / "d3plot"), dir.path() / "d3plot"));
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

// "d3plot::HeaderParser::Could not open file!", then the path and the
// system's reason; a FIFO is refused without blocking.
TEST(HeaderParser, RootThatCannotBeOpenedNamesPathAndReason) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path root;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path() / "missing", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.path() / "pipe", "it is a FIFO (named pipe), not a regular file"},
  };
  const scratch::Deadline deadline(30);
  for (const auto& c : cases)
    EXPECT_EQ(errorOf(c.root),
              "d3plot::HeaderParser::Could not open file! '" + c.root.string() + "': " + c.reason);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pipe"});
}

// A family file holds states only; the error names its root when one is beside it.
TEST(HeaderParser, FamilyFileGivenAsRootNamesTheRootToPass) {
  TempDir dir;
  fixture::D3plotWriter w(4);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  fixture::State st;
  st.time = 0.5;
  st.globals.assign(6, 1.0);
  st.displacements = {{0, 0, 0}, {1, 0, 0}};
  w.states = {st, st};
  const fixture::Family fam = w.write(dir.path() / "d3plot");
  ASSERT_EQ(fam.files.size(), 2u);
  const std::vector<std::string> before = listing(dir.path());

  EXPECT_EQ(errorOf(fam.files[1]), kWordSize + "'" + fam.files[1].string() +
                                       "' is a family file of the d3plot database '" + fam.files[0].string() +
                                       "': it holds states only, no control words. Pass the root file '" +
                                       fam.files[0].string() + "' instead.");
  EXPECT_EQ(listing(dir.path()), before);

  // Without a readable root beside it, the file is described and its root named as missing.
  for (const bool rootDamaged : {true, false}) {
    if (rootDamaged)
      scratch::writeFile(fam.files[0], std::vector<char>(512, '\0'));
    else
      std::filesystem::remove(fam.files[0]);
    const std::string error = errorOf(fam.files[1]);
    EXPECT_TRUE(isWordSizeError(error, fam.files[1])) << error;
    EXPECT_THAT(error, HasSubstr(". If it is a family file, its root file '" + fam.files[0].string() +
                                 "' is missing or damaged. " + kPassRoot));
  }
}

// Other files: what their first words decode to in both word sizes.
TEST(HeaderParser, AnotherFileGivenAsRootIsDescribed) {
  TempDir dir;
  const auto file = dir.path() / "notes.txt";
  std::string text(512, ' ');
  text.replace(0, 5, "hello");
  scratch::writeFile(file, std::vector<char>(text.begin(), text.end()));
  EXPECT_EQ(errorOf(file), wordSizeError(file, 512, "version 1.35632e-19, INUM 538976288",
                                         "version 6.01347e-154, INUM 2314885530818453536"));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"notes.txt"});
}

// Femzip output is known by its extension, whatever its first words hold.
TEST(HeaderParser, FemzipFilesAreRefusedByName) {
  TempDir dir;
  auto w = scratch::plausibleControlWords<Words4>();
  for (const char* name : {"d3plot.fz", "D3PLOT.FZ"}) {
    const auto file = dir.path() / name;
    scratch::writeFile(file, w.bytes());
    EXPECT_EQ(errorOf(file),
              "d3plot::HeaderParser: '" + file.string() +
                  "' is a femzip-compressed d3plot file (name ending in .fz), which cannot be "
                  "read. Uncompress it with the femzip tools and pass the uncompressed root file "
                  "instead.");
    std::filesystem::remove(file);
  }
  scratch::writeFile(dir.path() / "d3plot.fz", std::vector<char>(300, '\x7f'));
  EXPECT_THAT(errorOf(dir.path() / "d3plot.fz"), HasSubstr("femzip-compressed"));
  // A file that cannot be opened says so first.
  EXPECT_EQ(errorOf(dir.path() / "gone.fz"), "d3plot::HeaderParser::Could not open file! '" +
                                                 (dir.path() / "gone.fz").string() +
                                                 "': No such file or directory");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"d3plot.fz"});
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
