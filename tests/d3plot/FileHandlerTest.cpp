/*
 * Tests how a family of result files is found and how its end markers are located. scanDirectory
 * picks the numbered files beside a root and orders them; EOFHandler::positions finds the words
 * equal to -999999.0 in one file. FileHandler builds on both results: it takes the family, the
 * file sizes, the first two markers of the root and the gaps in the numbering. The tests create
 * small or sparse files in a temporary directory and compare exact lists and message texts, so a
 * changed wording fails here too.
 */
#include "d3plot/FileHandler.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "support/D3plotWriter.h"
#include "d3plot/EOFHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/Words.h"

namespace {

namespace fs = std::filesystem;
using scratch::errorOf;
using fixture::TempDir;
using scratch::Words4;
using scratch::Words8;

// The default of 8 zero bytes is a whole number of words in both precisions and holds no marker.
void touch(const fs::path& p, std::size_t bytes = 8) { scratch::writeFile(p, std::vector<char>(bytes, '\0')); }

// Drops the directory, which differs from run to run, so that expected lists can be written as
// plain names.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// Runs the test body in another working directory.
class WorkingDir {
 public:
  // The old directory is saved in the initializer, before the body changes to the new one.
  explicit WorkingDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  // Declare the object after the TempDir it enters: locals are destroyed in reverse order, so the
  // process leaves the directory before the TempDir goes. The working directory belongs to the
  // whole process, not to one test.
  ~WorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(ScanDirectory, FamilyMembershipAndOrder) {
  struct Case {
    std::string root;
    std::vector<std::string> present;  // beside the root
    std::vector<std::string> family;   // expected, root first
  };
  // A member is the root's name followed by digits alone, which leaves out "d3plot01a" and
  // "d3plot-1". Order follows the number, not the text: 2 comes before 10, and 99 before 100.
  // Names of equal number go from more leading zeros to fewer, 001, 01, 1. The 30-digit number
  // fits no 64-bit integer and still has to sort after 9.
  const Case cases[] = {
      {"d3plot", {"d3plot01", "d3plot02", "d3plot.bak", "d3plot01a", "d3plot-1", "xd3plot01", "d3plo"},
       {"d3plot", "d3plot01", "d3plot02"}},
      {"d3plot", {"d3plot99", "d3plot100", "d3plot11", "d3plot2", "d3plot10"},
       {"d3plot", "d3plot2", "d3plot10", "d3plot11", "d3plot99", "d3plot100"}},
      {"d3plot", {"d3plot1", "d3plot01", "d3plot001", "d3plot0"}, {"d3plot", "d3plot0", "d3plot001", "d3plot01",
                                                                    "d3plot1"}},
      {"d3plot", {"d3plot123456789012345678901234567890", "d3plot9"},
       {"d3plot", "d3plot9", "d3plot123456789012345678901234567890"}},
      // The root's name is taken literally, also where it holds characters
      // that have a meaning in patterns.
      {"a.b", {"axb7", "a.b7", "a.bb"}, {"a.b", "a.b7"}},
      {"run(1)+[x]*", {"run(1)+[x]*3", "run1+x3", "run(1)+[x]*x"}, {"run(1)+[x]*", "run(1)+[x]*3"}},
      {"d3plot", {}, {"d3plot"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    touch(dir.path() / c.root);
    for (const auto& n : c.present) touch(dir.path() / n);
    const auto family = d3plot::scanDirectory(dir.path() / c.root);
    EXPECT_EQ(names(family), c.family) << "root " << c.root;
    for (const auto& p : family) EXPECT_EQ(p.parent_path(), dir.path());
  }
}

TEST(ScanDirectory, SkipsDirectoriesAndFollowsLinks) {
  TempDir dir;
  touch(dir.path() / "d3plot");
  touch(dir.path() / "d3plot01");
  fs::create_directory(dir.path() / "d3plot03");
  touch(dir.path() / "elsewhere");
  // The link counts as a member under its own name, d3plot02, since it leads to a regular file.
  // The target's name, "elsewhere", plays no part.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "d3plot02");
  // A dangling link is passed over without an error, like the directory d3plot03.
  fs::create_symlink(dir.path() / "gone", dir.path() / "d3plot04");
  EXPECT_EQ(names(d3plot::scanDirectory(dir.path() / "d3plot")),
            (std::vector<std::string>{"d3plot", "d3plot01", "d3plot02"}));
}

// A family name that cannot be examined leaves the family unknown: an error
// that names it and the reason, not a family without it.
TEST(ScanDirectory, AFamilyFileThatCannotBeExaminedIsAnError) {
  TempDir dir;
  touch(dir.path() / "d3plot");
  touch(dir.path() / "d3plot01");
  // The link names itself as its target, so following it never ends. This differs from a dangling
  // link, whose target is known to be absent and which can therefore be skipped.
  fs::create_symlink("d3plot02", dir.path() / "d3plot02");
  EXPECT_EQ(errorOf([&] { d3plot::scanDirectory(dir.path() / "d3plot"); }),
            "d3plot::scanDirectory: Cannot examine family file '" + (dir.path() / "d3plot02").string() +
                "': Too many levels of symbolic links");
}

TEST(ScanDirectory, BareNameGivesAbsolutePaths) {
  TempDir dir;
  touch(dir.path() / "d3plot");
  touch(dir.path() / "d3plot01");
  WorkingDir cwd(dir.path());
  const auto family = d3plot::scanDirectory("d3plot");
  ASSERT_EQ(family.size(), 2u);
  EXPECT_TRUE(family[0].is_absolute());
  // Both sides are resolved because the temporary directory may itself be reached through a link,
  // in which case the two spellings of one file would differ.
  EXPECT_EQ(fs::canonical(family[1]), fs::canonical(dir.path() / "d3plot01"));
}

TEST(ScanDirectory, RelativeRootKeepsItsDirectory) {
  TempDir dir;
  fs::create_directory(dir.path() / "run");
  touch(dir.path() / "run" / "d3plot");
  touch(dir.path() / "run" / "d3plot01");
  WorkingDir cwd(dir.path());
  // Only a bare name is made absolute. A root given with a directory gets its family back in the
  // same relative form.
  EXPECT_EQ(d3plot::scanDirectory("run/d3plot"), (std::vector<fs::path>{"run/d3plot", "run/d3plot01"}));
}

TEST(ScanDirectory, Errors) {
  TempDir dir;
  EXPECT_EQ(errorOf([&] { d3plot::scanDirectory(dir.path() / "d3plot"); }),
            "d3plot::scanDirectory: File '" + (dir.path() / "d3plot").string() + "' not found!");
  fs::create_directory(dir.path() / "d3plot");
  // A numbered file beside it does not make up for a root that is a directory.
  touch(dir.path() / "d3plot01");
  EXPECT_EQ(errorOf([&] { d3plot::scanDirectory(dir.path() / "d3plot"); }),
            "d3plot::scanDirectory: File '" + (dir.path() / "d3plot").string() + "' is not a regular file!");
}

// No limit to the markers found.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// A file of `words` words with markers at the given word indices.
template <class Buffer>
std::vector<char> withMarkers(std::int64_t words, const std::vector<std::int64_t>& at) {
  // Each word first gets its own index as value, so none is a marker until the second loop
  // overwrites the chosen ones. The indices in `at` must be below `words`.
  Buffer b(words);
  for (std::int64_t w = 0; w < words; ++w) b.setReal(w, static_cast<double>(w));
  for (auto w : at) b.setReal(w, -999999.0);
  return b.bytes();
}

TEST(EOFHandler, FindsEveryMarkerInBothPrecisions) {
  TempDir dir;
  // Covers the first and the last word of the file and two markers side by side.
  scratch::writeFile(dir.path() / "f4", withMarkers<Words4>(12, {0, 5, 6, 11}));
  scratch::writeFile(dir.path() / "f8", withMarkers<Words8>(12, {2, 9}));
  EXPECT_EQ(EOFHandler::positions<d3plot::Word4>(dir.path() / "f4", kAll), (std::vector<std::int64_t>{0, 5, 6, 11}));
  EXPECT_EQ(EOFHandler::positions<d3plot::Word8>(dir.path() / "f8", kAll), (std::vector<std::int64_t>{2, 9}));
  // Markers of the other precision are no markers.
  EXPECT_EQ(EOFHandler::positions<d3plot::Word4>(dir.path() / "f8", kAll), (std::vector<std::int64_t>{}));
  // The 48 bytes of f4 pass as six 8-byte words, so the scan really runs and the empty result
  // comes from comparing values, not from the size check.
  EXPECT_EQ(EOFHandler::positions<d3plot::Word8>(dir.path() / "f4", kAll), (std::vector<std::int64_t>{}));

  // Values next to the marker and NaN are not markers.
  Words4 near(4);
  // Between 2^19 and 2^20 neighbouring 4-byte floats are 0.0625 apart, so this value becomes
  // -999999.0625, the one right next to the marker. A comparison with a tolerance would take it
  // for a marker.
  near.setReal(0, -999999.06);
  near.setReal(1, -999998.0);
  near.setReal(2, std::numeric_limits<double>::quiet_NaN());
  near.setReal(3, 999999.0);
  scratch::writeFile(dir.path() / "near", near.bytes());
  EXPECT_TRUE(EOFHandler::positions<d3plot::Word4>(dir.path() / "near", kAll).empty());
}

TEST(EOFHandler, MarkersOnBothSidesOfAReadChunk) {
  // Larger than one 64 MiB read; markers at the edges of the reads and in the tail.
  TempDir dir;
  const std::int64_t chunkWords4 = (std::int64_t{64} << 20) / 4;
  const std::int64_t readWords4 = d3plot::kWordChunkBytes / 4;
  // The list is ascending because the result is compared with it as it stands. The pairs
  // readWords4 - 1, readWords4 and chunkWords4 - 1, chunkWords4 put one marker on each side of an
  // edge.
  const std::vector<std::int64_t> at{1,          readWords4 - 1, readWords4,     3 * readWords4 + 2,
                                     chunkWords4 - 1, chunkWords4, chunkWords4 + 3};
  const auto p = dir.path() / "big";
  {
    std::ofstream out(p, std::ios::binary);
    const float m = -999999.0f;
    for (std::int64_t w : at) {
      // Only the markers are written; the ranges between them are skipped. The last one ends the
      // file at 67108880 bytes, which 8 divides as well, so the Word8 scan below gets past the
      // size check.
      out.seekp(static_cast<std::streamoff>(w * 4));
      out.write(reinterpret_cast<const char*>(&m), 4);
    }
  }
  EXPECT_EQ(EOFHandler::positions<d3plot::Word4>(p, kAll), at);
  EXPECT_EQ(EOFHandler::positions<d3plot::Word8>(p, kAll).size(), 0u);

  // The scan ends at the last marker asked for; before it, `stop` is asked
  // after every read and ends the scan by throwing.
  std::int64_t reads = 0;
  const auto count = [&reads] { ++reads; };
  // The third marker is the first word of the second read. `stop` is asked after the first read
  // only, as the read that completes the list returns without asking.
  EXPECT_EQ(EOFHandler::positions<d3plot::Word4>(p, 3, count), (std::vector<std::int64_t>{at[0], at[1], at[2]}));
  EXPECT_EQ(reads, 1);
  const auto stopAtFourthRead = [&reads] {
    if (++reads == 4) throw std::runtime_error("stopped");
  };
  reads = 0;
  // The exception leaves positions with its text unchanged, and no read follows the one after
  // which it was thrown.
  EXPECT_EQ(errorOf([&] { EOFHandler::positions<d3plot::Word4>(p, kAll, stopAtFourthRead); }), "stopped");
  EXPECT_EQ(reads, 4);
}

// Holes read as zeros and hold no marker: the scan passes over a hole of
// 4 GiB between two markers unread, in one read on either side of it.
TEST(EOFHandler, HolesArePassedOverUnread) {
  TempDir dir;
  const auto p = dir.path() / "holes";
  // Word 536870915, which is byte 4294967320: three words past 4 GiB, so the marker does not sit
  // at the very start of the data behind the hole.
  const std::int64_t second = (std::int64_t{4} << 30) / 8 + 3;
  {
    std::ofstream out(p, std::ios::binary);
    const double m = -999999.0;
    out.write(reinterpret_cast<const char*>(&m), 8);
    out.seekp(static_cast<std::streamoff>(second * 8));
    out.write(reinterpret_cast<const char*>(&m), 8);
  }
  // Adds room after the second marker, so the file does not end with it and a scan for a third
  // marker has something left to pass.
  fs::resize_file(p, static_cast<std::uintmax_t>((second + 100) * 8));
  std::int64_t reads = 0;
  const auto stopAtThirdRead = [&reads] {
    if (++reads == 3) throw std::runtime_error("stopped inside the hole");
  };
  // The first read finds marker 0 and asks `stop`; the second completes the two markers and
  // returns without asking, hence one call. A scan that read through the hole would reach the
  // third call and throw.
  EXPECT_EQ(EOFHandler::positions<d3plot::Word8>(p, 2, stopAtThirdRead), (std::vector<std::int64_t>{0, second}));
  EXPECT_EQ(reads, 1);
  // Without a third marker the scan ends after the data behind the hole.
  reads = 0;
  // With three markers asked for, the list stays incomplete, so `stop` is asked after the second
  // read too. Running out of markers is no error; the two found are returned.
  EXPECT_EQ(EOFHandler::positions<d3plot::Word8>(p, 3, stopAtThirdRead), (std::vector<std::int64_t>{0, second}));
  EXPECT_EQ(reads, 2);
}

TEST(EOFHandler, Errors) {
  TempDir dir;
  EXPECT_EQ(errorOf([&] { EOFHandler::positions<d3plot::Word4>(dir.path() / "none", kAll); }),
            "EOFHandler::positions:File '" + (dir.path() / "none").string() + "' does not exist!");
  // Ten bytes fit neither precision. Twelve make three 4-byte words but one and a half 8-byte
  // words, so the same file passes or fails by word size.
  touch(dir.path() / "ten", 10);
  touch(dir.path() / "twelve", 12);
  const std::string inconsistent = "EOFHandler::positions:Inconsistent filesize.Not divisible by word size!";
  EXPECT_EQ(errorOf([&] { EOFHandler::positions<d3plot::Word4>(dir.path() / "ten", kAll); }), inconsistent);
  EXPECT_EQ(errorOf([&] { EOFHandler::positions<d3plot::Word8>(dir.path() / "twelve", kAll); }), inconsistent);
  EXPECT_EQ(EOFHandler::positions<d3plot::Word4>(dir.path() / "twelve", kAll).size(), 0u);
}

TEST(FileHandler, FamilySizesAndMarkers) {
  TempDir dir;
  // Twenty words of 8 bytes give the root size of 160. The third marker at 15 is there to show
  // that just the first two, 7 and 12, are kept.
  scratch::writeFile(dir.path() / "d3plot", withMarkers<Words8>(20, {7, 12, 15}));
  touch(dir.path() / "d3plot10", 24);
  touch(dir.path() / "d3plot9", 16);
  FileHandler f(dir.path() / "d3plot", 8);
  ASSERT_EQ(f.numFiles(), 3u);
  EXPECT_EQ(f.root(), dir.path() / "d3plot");
  EXPECT_EQ(f.rootFileSize(), 160u);
  // File 9 comes before file 10 by number, although it was created later and would sort behind it
  // as text. Index 0 is the root.
  EXPECT_EQ(f.file(1), dir.path() / "d3plot9");
  EXPECT_EQ(f.fileSize(1), 16u);
  EXPECT_EQ(f.file(2), dir.path() / "d3plot10");
  EXPECT_EQ(f.fileSize(2), 24u);
  EXPECT_EQ(f.eofPos1(), 7);
  EXPECT_EQ(f.eofPos2(), 12);
  EXPECT_THROW(f.file(3), std::out_of_range);
  EXPECT_THROW(f.fileSize(3), std::out_of_range);

  std::ostringstream os;
  os << f;
  const std::string d = dir.path().string();
  EXPECT_EQ(os.str(), "FileHandler: \n"
                      "\t-- filename: " + d + "/d3plot, filesize         160bytes\n"
                      "\t-- filename: " + d + "/d3plot9, filesize          16bytes\n"
                      "\t-- filename: " + d + "/d3plot10, filesize          24bytes\n"
                      "\t-- eof word positions in '" + d + "/d3plot': [7,12]\n");
}

// Gaps in the numbering, one per run of missing numbers, each with the index
// of the file after it; missing names take the digits of the file before.
TEST(FileHandler, MissingFilesOfTheNumbering) {
  using Gaps = std::vector<std::pair<std::size_t, std::string>>;
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  const std::string left = "the states they held are left out, and the states of '";
  // Text for a single missing number. The arguments are the missing name, then its neighbours
  // before and after, which the message itself names the other way round.
  const auto one = [&](const std::string& missing, const std::string& before, const std::string& after) {
    return "d3plot::FileHandler: Family file '" + d + missing +
           "' is missing: the states it held are left out, and the states of '" + d + after +
           "' follow straight on from those of '" + d + before + "'.";
  };
  // Text for several missing numbers in a row: the first and the last of them, how many there are,
  // and the files on either side.
  const auto run = [&](const std::string& first, const std::string& last, int count,
                       const std::string& before, const std::string& after) {
    return "d3plot::FileHandler: Family files '" + d + first + "' to '" + d + last + "' (" +
           std::to_string(count) + " files) are missing: " + left + d + after +
           "' follow straight on from those of '" + d + before + "'.";
  };
  struct Case {
    std::vector<std::string> present;
    Gaps gaps;
  };
  // The root counts as number 0 and as index 0. With 01, 02 and 04 present the family has four
  // files, and the gap is noted at index 3, that of d3plot04. After the root, which has no digits,
  // missing names get two: 01. After d3plot98 they run from 99 to 100, growing a digit when
  // needed, while d3plot1 is followed by an unpadded d3plot2. Repeated numbers open no gap, nor
  // does the 30-digit one.
  const Case cases[] = {
      {{}, {}},
      {{"d3plot01", "d3plot02", "d3plot03"}, {}},
      {{"d3plot01", "d3plot02", "d3plot04"}, {{3, one("d3plot03", "d3plot02", "d3plot04")}}},
      {{"d3plot02"}, {{1, one("d3plot01", "d3plot", "d3plot02")}}},
      {{"d3plot01", "d3plot02", "d3plot10", "d3plot12"},
       {{3, run("d3plot03", "d3plot09", 7, "d3plot02", "d3plot10")},
        {4, one("d3plot11", "d3plot10", "d3plot12")}}},
      {{"d3plot98", "d3plot101"},
       {{1, run("d3plot01", "d3plot97", 97, "d3plot", "d3plot98")},
        {2, run("d3plot99", "d3plot100", 2, "d3plot98", "d3plot101")}}},
      {{"d3plot1", "d3plot3"}, {{2, one("d3plot2", "d3plot1", "d3plot3")}}},
      // The same number twice, a file numbered 0, a number beyond any count.
      {{"d3plot0", "d3plot1", "d3plot01", "d3plot2"}, {}},
      {{"d3plot01", "d3plot123456789012345678901234567890"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.present));
    // The cases share one directory because the expected texts hold its path. Files left from the
    // case before would join the next family and close or open gaps.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    // The constructor needs two markers in the root, so the root is written anew with them; the
    // other files are plain zeros.
    scratch::writeFile(dir.path() / "d3plot", withMarkers<Words4>(8, {3, 4}));
    for (const auto& n : c.present) touch(dir.path() / n);
    const FileHandler f(dir.path() / "d3plot", 4);
    Gaps gaps;
    for (const auto& g : f.missingFiles()) gaps.emplace_back(g.next, g.text);
    EXPECT_EQ(gaps, c.gaps);
  }
}

TEST(FileHandler, Errors) {
  TempDir dir;
  scratch::writeFile(dir.path() / "one", withMarkers<Words4>(8, {3}));
  scratch::writeFile(dir.path() / "two", withMarkers<Words4>(8, {3, 4}));
  EXPECT_EQ(errorOf([&] { FileHandler f(dir.path() / "one", 4); }),
            "FileHandler::initializeEOF_:Too less eofs found in root!");
  // The root has its two markers, so the word size is the only thing left to refuse.
  EXPECT_EQ(errorOf([&] { FileHandler f(dir.path() / "two", 6); }), "FileHandler::FileHandler::Unknown word size!");
  // The directory is scanned before the word size is looked at.
  EXPECT_EQ(errorOf([&] { FileHandler f(dir.path() / "none", 6); }),
            "d3plot::scanDirectory: File '" + (dir.path() / "none").string() + "' not found!");
  // A 4-byte root with markers is no 8-byte root.
  EXPECT_EQ(errorOf([&] { FileHandler f(dir.path() / "two", 8); }),
            "FileHandler::initializeEOF_:Too less eofs found in root!");
}

TEST(FileHandler, DumpPadsShortNames) {
  TempDir dir;
  fs::create_directory(dir.path() / "x");
  scratch::writeFile(dir.path() / "x" / "d", withMarkers<Words4>(4, {1, 2}));
  WorkingDir cwd(dir.path());
  std::ostringstream os;
  // Short names are padded on the left up to a fixed width, while the long paths in
  // FamilySizesAndMarkers are printed whole after a single blank. The path appears as it was
  // passed in, not made absolute.
  os << FileHandler("x/d", 4);
  EXPECT_EQ(os.str(), "FileHandler: \n"
                      "\t-- filename:          x/d, filesize          16bytes\n"
                      "\t-- eof word positions in 'x/d': [1,2]\n");
}

}  // namespace
