#include "d3plot/FileAccess.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "support/D3plotWriter.h"

namespace {

using d3plot::InputFile;
using fixture::TempDir;

using scratch::errorOf;

std::vector<char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(InputFile, ReadsRangesAndSize) {
  TempDir dir;
  scratch::writeFile(dir.path() / "f", bytes("0123456789"));
  InputFile f(dir.path() / "f");
  EXPECT_EQ(f.size(), 10);
  EXPECT_EQ(f.read(0, 10), bytes("0123456789"));
  EXPECT_EQ(f.read(3, 4), bytes("3456"));
  EXPECT_EQ(f.read(10, 0), bytes(""));
  char buf[3];
  f.read(7, 3, buf);
  EXPECT_EQ(std::string(buf, 3), "789");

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
  EXPECT_EQ(errorOf([&] { d3plot::readFileHead(p, 11); }),
            "d3plot::InputFile::read: Cannot read 11 bytes at byte 0 " + file + " (file size 10 bytes)");
}

TEST(InputFile, FilesThatCannotBeOpened) {
  TempDir dir;
  EXPECT_EQ(errorOf([&] { InputFile f(dir.path() / "missing"); }),
            "d3plot::InputFile: Cannot open file '" + (dir.path() / "missing").string() + "': No such file or directory");
  EXPECT_EQ(errorOf([&] { InputFile f(dir.path()); }),
            "d3plot::InputFile: Cannot open file '" + dir.path().string() + "': not a regular file");
  EXPECT_THAT(errorOf([&] { d3plot::readFileRange(dir.path() / "missing", 0, 1); }),
              testing::HasSubstr("missing': No such file or directory"));
}

TEST(InputFile, ReadsBeyondTwoGibibytes) {
  TempDir dir;
  const auto p = dir.path() / "big";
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
  EXPECT_EQ(f.read(at - 1, 2), bytes(std::string("\0A", 2)));
  EXPECT_THROW(f.read(at + 1, 4), std::runtime_error);
}

}  // namespace
