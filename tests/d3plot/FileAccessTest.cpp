/*
 * Tests random access to files through real scratch files in a fresh temporary directory per test.
 * InputFile is checked for exact range reads, for the wording of its errors, for positions beyond
 * 32 bits and for telling holes from written data. readFileHead and readFileRange are checked
 * against the same bytes and messages. The last test drives readWordChunks through a callback that
 * rebuilds the range from the delivered pieces. The hole tests need a file system that keeps
 * sparse files and reports their holes; large sizes cost little disk space there.
 */
#include "d3plot/FileAccess.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "support/D3plotWriter.h"

namespace {

using d3plot::InputFile;
using fixture::TempDir;

using scratch::errorOf;

// Takes the length from the string, so zero bytes inside it are kept. A literal that holds a zero
// byte has to come in with an explicit length, or it ends at that byte.
std::vector<char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A file of `size` bytes that holds `data` at each of the positions `at`
// and holes elsewhere.
void writeSparse(const std::filesystem::path& p, const std::vector<std::int64_t>& at, std::int64_t size,
                 const std::string& data = "ABCD") {
  {
    std::ofstream out(p, std::ios::binary);
    for (const std::int64_t pos : at) {
      // Seeking beyond the end and writing there leaves the skipped range unwritten, which is what
      // makes it a hole.
      out.seekp(static_cast<std::streamoff>(pos));
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  // Comes after the block above, whose end closes the stream and writes out its buffer. Growing
  // the file here adds the trailing hole; a size below the last data would cut that data off.
  std::filesystem::resize_file(p, static_cast<std::uintmax_t>(size));
}

TEST(InputFile, ReadsRangesAndSize) {
  TempDir dir;
  scratch::writeFile(dir.path() / "f", bytes("0123456789"));
  InputFile f(dir.path() / "f");
  EXPECT_EQ(f.size(), 10);
  EXPECT_EQ(f.read(0, 10), bytes("0123456789"));
  EXPECT_EQ(f.read(3, 4), bytes("3456"));
  // An empty read may start exactly at the end, here byte 10 of 10. One byte further it fails, as
  // the case {11, 0} of the next test shows.
  EXPECT_EQ(f.read(10, 0), bytes(""));
  char buf[3];
  f.read(7, 3, buf);
  EXPECT_EQ(std::string(buf, 3), "789");

  // From here on the file is read through the new object alone; f is not used after the move.
  InputFile moved(std::move(f));
  EXPECT_EQ(moved.read(9, 1), bytes("9"));
  EXPECT_EQ(d3plot::readFileHead(dir.path() / "f", 2), bytes("01"));
  EXPECT_EQ(d3plot::readFileRange(dir.path() / "f", 8, 2), bytes("89"));
}

TEST(InputFile, RangesOutsideTheFileFailNamingIt) {
  TempDir dir;
  const auto p = dir.path() / "f";
  scratch::writeFile(p, bytes("0123456789"));
  InputFile f(p);
  const std::string file = "of file '" + p.string() + "'";
  struct Case {
    std::int64_t offset, count;
    std::string reason;
  };
  // The limit is on offset plus count: 8 + 3 = 11 exceeds 10. The pair of INT64_MAX would overflow
  // if a check added them, so it has to be refused without forming the sum. Negative values get a
  // reason of their own, also where the range would end inside the file, as with -1 and 2.
  const Case cases[] = {
      {8, 3, "file size 10 bytes"},
      {11, 0, "file size 10 bytes"},
      {0, 11, "file size 10 bytes"},
      {INT64_MAX, INT64_MAX, "file size 10 bytes"},
      {-1, 2, "negative position or count"},
      {0, -1, "negative position or count"},
  };
  for (const auto& c : cases) {
    const std::string expected = "d3plot::InputFile::read: Cannot read " + std::to_string(c.count) + " bytes at byte " +
                                 std::to_string(c.offset) + " " + file + " (" + c.reason + ")";
    EXPECT_EQ(errorOf([&] { f.read(c.offset, c.count); }), expected);
  }
  // The helper reports a short file with the message of InputFile::read, at byte 0, rather than
  // with one of its own.
  EXPECT_EQ(errorOf([&] { d3plot::readFileHead(p, 11); }),
            "d3plot::InputFile::read: Cannot read 11 bytes at byte 0 " + file + " (file size 10 bytes)");
}

// The type is checked before the file is opened: a FIFO without a writer is
// refused at once instead of blocking in open().
TEST(InputFile, FilesThatCannotBeOpenedNameTheFileAndTheReason) {
  TempDir dir;
  const auto p = [&](const char* name) { return dir.path() / name; };
  scratch::writeFile(p("plain"), bytes("0123"));
  ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(p("fifo"), p("to-fifo"));
  std::filesystem::create_symlink(p("gone"), p("dangling"));
  std::filesystem::create_directory(p("dir"));
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  // A dangling link gives the same reason as a missing file, because the link is followed.
  // "plain/x" uses a regular file as a directory. A link to the FIFO is judged by its target but
  // reported under the link's own name.
  const Case cases[] = {
      {p("missing"), "No such file or directory"},
      {p("dangling"), "No such file or directory"},
      {p("plain") / "x", "Not a directory"},
      {p("dir"), "Is a directory"},
      {p("fifo"), "it is a FIFO (named pipe), not a regular file"},
      {p("to-fifo"), "it is a FIFO (named pipe), not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
  };
  const scratch::Deadline deadline(30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorOf([&] { InputFile f(c.path); }),
              "d3plot::InputFile: Cannot open file '" + c.path.string() + "': " + c.reason);
    // Opens the file a second time to reach the fields of OpenError, which the text alone does not
    // give. That an error occurs at all is already required by the comparison above.
    try {
      InputFile f(c.path);
    } catch (const d3plot::OpenError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_THAT(errorOf([&] { d3plot::readFileRange(p("missing"), 0, 1); }),
              testing::HasSubstr("missing': No such file or directory"));

  // A link to a regular file is read like the file.
  std::filesystem::create_symlink(p("plain"), p("link"));
  EXPECT_EQ(InputFile(p("link")).read(1, 2), bytes("12"));
}

TEST(InputFile, AFileWithoutReadPermissionNamesTheReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  TempDir dir;
  const auto p = dir.path() / "locked";
  scratch::writeFile(p, bytes("0123"));
  // The mode is taken away last, since the file has to be written first.
  std::filesystem::permissions(p, std::filesystem::perms::none);
  EXPECT_EQ(errorOf([&] { InputFile f(p); }),
            "d3plot::InputFile: Cannot open file '" + p.string() + "': Permission denied");
}

TEST(InputFile, ReadsBeyondTwoGibibytes) {
  TempDir dir;
  const auto p = dir.path() / "big";
  // The position is 4294967299. Cut to 32 bits it would become 3, where the file holds zeros
  // instead of ABCD, so a truncated offset shows up in the reads below.
  const std::int64_t at = (std::int64_t{1} << 32) + 3;  // beyond 32-bit positions
  {
    std::ofstream out(p, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.write("ABCD", 4);
    ASSERT_TRUE(out) << "cannot write a sparse file";
  }
  InputFile f(p);
  EXPECT_EQ(f.size(), at + 4);
  EXPECT_EQ(f.read(at, 4), bytes("ABCD"));
  // The byte before the data lies in the hole and reads as zero. The length 2 is given because the
  // literal starts with a zero byte.
  EXPECT_EQ(f.read(at - 1, 2), bytes(std::string("\0A", 2)));
  EXPECT_THROW(f.read(at + 1, 4), std::runtime_error);
}

// The data of a file end before the hole that follows them: data at 4 GiB
// between two holes, a file written whole, a range without data.
TEST(InputFile, DataEndBeforeTheHoleAfterThem) {
  TempDir dir;
  const auto p = dir.path() / "holes";
  const std::int64_t at = std::int64_t{1} << 32;
  const std::int64_t size = std::int64_t{1} << 33;
  writeSparse(p, {at}, size);
  const InputFile f(p);
  // Holes start at block edges, so the end found may lie some way behind the four bytes written.
  // One MiB is allowed for that.
  const std::int64_t end = f.dataEnd(0, size);
  EXPECT_GE(end, at + 4);
  EXPECT_LE(end, at + (std::int64_t{1} << 20)) << "the file system does not tell its holes";
  EXPECT_EQ(f.dataEnd(at + 4, at + 8), at + 8);  // within the data's block
  // A range that is all hole gives back its own start, and so does the empty range on the next
  // line.
  EXPECT_EQ(f.dataEnd(0, at - 8), 0);
  EXPECT_EQ(f.dataEnd(at, at), at);

  // Three MiB of written zeros count as data: what matters is whether a range was written, not
  // what it holds.
  scratch::writeFile(dir.path() / "whole", std::vector<char>(3 << 20, 0));
  EXPECT_EQ(InputFile(dir.path() / "whole").dataEnd(0, 3 << 20), 3 << 20);
}

// The first hole at or after a position: after the block of data at 0, the
// position itself within a hole, after the data at 4 GiB; the file's size at
// and after its end and in a file written whole.
TEST(InputFile, HoleStartAtOrAfterAPosition) {
  TempDir dir;
  const auto p = dir.path() / "holes";
  const std::int64_t at = std::int64_t{1} << 32;
  const std::int64_t size = std::int64_t{1} << 33;
  writeSparse(p, {0, at}, size);
  const InputFile f(p);
  const std::int64_t first = f.holeStart(0);
  // Without hole support the result would be the file size and the checks after it would mean
  // nothing, so the test stops here.
  ASSERT_LT(first, size) << "the file system does not tell its holes";
  EXPECT_GE(first, 4);
  EXPECT_LE(first, std::int64_t{1} << 20);
  EXPECT_EQ(f.holeStart(at - 8), at - 8);
  const std::int64_t second = f.holeStart(at);
  EXPECT_GE(second, at + 4);
  EXPECT_LE(second, at + (std::int64_t{1} << 20));
  EXPECT_EQ(f.holeStart(size), size);
  // The result is capped at the file size, so for a position past the end it is smaller than the
  // position asked for.
  EXPECT_EQ(f.holeStart(size + 8), size);

  scratch::writeFile(dir.path() / "whole", std::vector<char>(3 << 20, 0));
  EXPECT_EQ(InputFile(dir.path() / "whole").holeStart(0), 3 << 20);
}

// Ranges with and without holes: data at 4 GiB between two holes of 4 GiB,
// and a file written whole, zeros included.
TEST(InputFile, HoldsDataOnlyWhereNoHoleLies) {
  TempDir dir;
  const auto p = dir.path() / "holes";
  const std::int64_t at = std::int64_t{1} << 32;
  const std::int64_t mib = std::int64_t{1} << 20;
  // The data fill a whole MiB so that the hole begins exactly at at + mib. Four bytes would leave
  // the rest of their block counted as data and blur that edge.
  writeSparse(p, {at}, 2 * at, std::string(static_cast<std::size_t>(mib), 'x'));
  const InputFile f(p);
  // One byte of hole at either side is enough to make the answer false: at - 1 lies before the
  // data, and at + mib + 1 takes in the first byte after them. The empty range {7, 7} is true
  // although it lies inside a hole.
  const struct {
    std::int64_t from, to;
    bool data;
  } cases[] = {
      {at, at + mib, true},  {at + 5, at + 9, true},      {at - 1, at + 9, false},
      {0, 4096, false},      {at, at + mib + 1, false},   {at + mib, 2 * at, false},
      {7, 7, true},
  };
  for (const auto& c : cases) EXPECT_EQ(f.holdsData(c.from, c.to), c.data) << c.from << " to " << c.to;

  scratch::writeFile(dir.path() / "whole", std::vector<char>(3 << 20, 0));
  EXPECT_TRUE(InputFile(dir.path() / "whole").holdsData(0, 3 << 20));
}

// Every word from `position` on arrives once, in order, in pieces of at most
// one chunk, with the right offsets; whatever the count against the chunk.
TEST(ReadWordChunks, DeliversEveryWordInOrderAcrossChunkEdges) {
  TempDir dir;
  const auto p = dir.path() / "words";
  const std::int64_t position = 5;
  for (const std::int64_t wordSize : {std::int64_t{4}, std::int64_t{8}}) {
    const std::int64_t chunk = d3plot::kWordChunkBytes / wordSize;
    // The counts lie on both sides of a chunk edge and should take 0, 1, 1, 1, 2 and 3 calls in
    // this order.
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{1}, chunk - 1, chunk, chunk + 1,
                                     2 * chunk + 3}) {
      SCOPED_TRACE("word size " + std::to_string(wordSize) + ", " + std::to_string(count) + " words");
      // Two words follow the range, so a reader that runs on to the end of the file delivers too
      // much and is caught.
      std::vector<char> file(static_cast<std::size_t>((position + count + 2) * wordSize));
      // i * 7 alone repeats after 256 bytes; i / 251 breaks that. Byte 0 is 0 and byte 256 is
      // 1793, stored as 1, so pieces swapped by 256 bytes do not look alike.
      for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
      scratch::writeFile(p, file);
      std::vector<char> got;
      std::vector<std::int64_t> firsts;
      d3plot::readWordChunks(InputFile(p), position, count, wordSize,
                             [&](const char* data, std::int64_t words, std::int64_t first) {
                               EXPECT_GT(words, 0);
                               EXPECT_LE(words, chunk);
                               // The offset counts words from the start of the range, not of the
                               // file: the first call gets 0 although reading begins at word 5.
                               EXPECT_EQ(first, static_cast<std::int64_t>(got.size()) / wordSize);
                               got.insert(got.end(), data, data + words * wordSize);
                               firsts.push_back(first);
                             });
      const auto from = file.begin() + position * wordSize;
      EXPECT_EQ(got, std::vector<char>(from, from + count * wordSize));
      // Count divided by chunk, rounded up. It requires full chunks up to the last one, and no
      // call at all for a count of 0.
      EXPECT_EQ(firsts.size(), static_cast<std::size_t>((count + chunk - 1) / chunk));
    }
  }
}

}  // namespace
