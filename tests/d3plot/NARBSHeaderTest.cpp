#include "d3plot/NARBSHeader.h"

#include <sstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"

namespace {

std::string errorOf(const std::int64_t* words, std::int64_t controlNMMAT) {
  return scratch::errorOf([&] { decodeNARBSHeader(words, controlNMMAT, "NARBSData::readHeader_"); });
}

}  // namespace

TEST(NARBSHeader, TenWordHeaderTakesControlNMMAT) {
  // NSORT 0 is not negative: words 10 to 15 belong to the arrays.
  const std::int64_t w[16] = {0, 1, 2, 3, 4, 106, 16, 0, 16, 0, 99, 99, 99, 99, 99, 99};
  const NARBSHeader h = decodeNARBSHeader(w, 4, "x");
  EXPECT_EQ(h.numEntries, 10);
  EXPECT_EQ(h.NSRH, 1);
  EXPECT_EQ(h.NSRT, 4);
  EXPECT_EQ(h.NSORTD, 106);
  EXPECT_EQ(h.NSORTS, 16);
  EXPECT_EQ(h.NSRMA + h.NSRMU + h.NSRMP + h.NSRTM + h.NUMRBS, 0);
  EXPECT_EQ(h.NMMAT, 4);
  EXPECT_EQ(h.arrayWords, 106 + 16 + 16 + 12);
  EXPECT_EQ(h.totalWords, 10 + 150);
}

TEST(NARBSHeader, SixteenWordHeaderOverridesNMMAT) {
  const std::int64_t w[16] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 7};
  const NARBSHeader h = decodeNARBSHeader(w, 4, "x");
  EXPECT_EQ(h.numEntries, 16);
  EXPECT_EQ(h.NSRMA, 10);
  EXPECT_EQ(h.NSRMU, 11);
  EXPECT_EQ(h.NSRMP, 12);
  EXPECT_EQ(h.NSRTM, 13);
  EXPECT_EQ(h.NUMRBS, 14);
  EXPECT_EQ(h.NMMAT, 7);
  EXPECT_EQ(h.arrayWords, 5 + 6 + 7 + 8 + 9 + 21);
  EXPECT_EQ(h.totalWords, 16 + h.arrayWords);
}

TEST(NARBSHeader, EmptyArrays) {
  const std::int64_t ten[16] = {};
  EXPECT_EQ(decodeNARBSHeader(ten, 0, "x").totalWords, 10);
  const std::int64_t sixteen[16] = {-5};
  EXPECT_EQ(decodeNARBSHeader(sixteen, 3, "x").totalWords, 16);
}

TEST(NARBSHeader, RejectsNegativeAndOverflowingLengths) {
  struct Case {
    std::int64_t index, value, controlNMMAT;
    const char* text;
  } cases[] = {
      {5, -1, 0, "NARBSData::readHeader_:NSORTD = '-1' is negative"},
      {6, -2, 0, "NARBSData::readHeader_:NSORTH = '-2' is negative"},
      {7, -3, 0, "NARBSData::readHeader_:NSORTB = '-3' is negative"},
      {8, -4, 0, "NARBSData::readHeader_:NSORTS = '-4' is negative"},
      {9, -5, 0, "NARBSData::readHeader_:NSORTT = '-5' is negative"},
      {1, 0, -6, "NARBSData::readHeader_:NMMAT = '-6' is negative"},
      {5, INT64_MAX, 0, "NARBSData::readHeader_:size exceeds the 64-bit range"},
      {1, 0, INT64_MAX / 2, "NARBSData::readHeader_:size exceeds the 64-bit range"},
  };
  for (const auto& c : cases) {
    std::int64_t w[16] = {};
    w[c.index] = c.value;
    EXPECT_EQ(errorOf(w, c.controlNMMAT), c.text) << c.index;
  }
  std::int64_t w16[16] = {-1};
  w16[15] = -1;
  EXPECT_EQ(errorOf(w16, 4), "NARBSData::readHeader_:NMMAT = '-1' is negative");
}

TEST(NARBSHeader, Printer) {
  const std::int64_t w[16] = {-1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::ostringstream os;
  os << decodeNARBSHeader(w, 1, "x");
  EXPECT_EQ(os.str(),
            "numEntries = 16\nNSORT      = -1\nNSRH       = -2\nNSRB       = 3\nNSRS       = 4\n"
            "NSRT       = 5\nNSORTD     = 6\nNSORTH     = 7\nNSORTB     = 8\nNSORTS     = 9\n"
            "NSORTT     = 10\nNSRMA      = 11\nNSRMU      = 12\nNSRMP      = 13\nNSRTM      = 14\n"
            "NUMRBS     = 15\nNMMAT      = 16\n");
}
