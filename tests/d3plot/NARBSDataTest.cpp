#include "d3plot/NARBSData.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "NarbsRoot.h"
#include "TempFile.h"
#include "WordBuffer.h"
#include "d3plot/AddressHandler.h"

using d3plot::Word4;
using d3plot::Word8;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

template <class W>
std::string errorOf(const NarbsRoot<W>& root) {
  testfile::TempFile file(root.bytes);
  return scratch::errorOf([&] { NARBSData(file.path(), root.address()); });
}

template <class W>
class NARBSDataWords : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(NARBSDataWords, WordTypes);

}  // namespace

TYPED_TEST(NARBSDataWords, ReadsTenWordHeaderAndArrays) {
  using W = TypeParam;
  // NSORTD 3, NSORTH 1, NSORTB 0, NSORTS 2, NSORTT 1; control NMMAT 2.
  NarbsRoot<W> root({5, 6, 7, 8, 9, 3, 1, 0, 2, 1,  //
                     10, 20, -30, 7, 100, 101, 55, 2, 1, 1000, 2000, -1, -2},
                    2);
  root.bytes += std::string(3 * W::size, '\x7f');  // whatever follows stays unread
  testfile::TempFile file(root.bytes);
  const NARBSData n(file.path(), root.address());
  EXPECT_EQ(n.wordSize(), W::size);
  EXPECT_EQ(n.header().numEntries, 10);
  EXPECT_EQ(n.header().NSRT, 9);
  EXPECT_EQ(n.header().NMMAT, 2);
  EXPECT_EQ(n.size(), 10 + 3 + 1 + 2 + 1 + 6);
  EXPECT_EQ(n.size(), root.address().sizeNARBS(n.header()));
  EXPECT_THAT(n.NUSERN(), ElementsAre(10, 20, -30));
  EXPECT_THAT(n.NUSERH(), ElementsAre(7));
  EXPECT_THAT(n.NUSERB(), IsEmpty());
  EXPECT_THAT(n.NUSERS(), ElementsAre(100, 101));
  EXPECT_THAT(n.NUSERT(), ElementsAre(55));
  EXPECT_THAT(n.NORDER(), ElementsAre(2, 1));
  EXPECT_THAT(n.NSRMU(), ElementsAre(1000, 2000));
  EXPECT_THAT(n.NSRMP(), ElementsAre(-1, -2));
}

TYPED_TEST(NARBSDataWords, SixteenWordHeaderDecidesPartArrayLength) {
  using W = TypeParam;
  NarbsRoot<W> root({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 11, 12, 13, 14, 3, 3,  //
                     42, 3, 1, 2, 30, 10, 20, 0, 0, 0},
                    7);
  testfile::TempFile file(root.bytes);
  const NARBSData n(file.path(), root.address());
  EXPECT_EQ(n.header().numEntries, 16);
  EXPECT_EQ(n.header().NUMRBS, 3);
  EXPECT_EQ(n.header().NSRMU, 12);
  EXPECT_EQ(n.header().NMMAT, 3);
  EXPECT_EQ(n.size(), 16 + 1 + 9);
  EXPECT_THAT(n.NUSERN(), ElementsAre(42));
  EXPECT_THAT(n.NORDER(), ElementsAre(3, 1, 2));
  EXPECT_THAT(n.NSRMU(), ElementsAre(30, 10, 20));
  EXPECT_THAT(n.NSRMP(), ElementsAre(0, 0, 0));
}

// The section starts after the extra control words when they exist.
TEST(NARBSData, StartsAfterExtraControlWords) {
  NarbsRoot<Word4> root({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 77}, 0);
  root.header.EXTRA = 1;
  root.extra = std::make_unique<d3plot::ExtraHeader>();
  root.bytes.insert(64 * 4, std::string(64 * 4, '\0'));
  testfile::TempFile file(root.bytes);
  EXPECT_THAT(NARBSData(file.path(), root.address()).NUSERN(), ElementsAre(77));
}

TEST(NARBSData, DumpOfEmptyAndUnsortedArrays) {
  NarbsRoot<Word4> empty({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
  testfile::TempFile emptyFile(empty.bytes, "empty");
  std::ostringstream os;
  os << NARBSData(emptyFile.path(), empty.address());
  EXPECT_EQ(os.str(),
            "NARBSData: \nnumEntries = 10\nNSORT      = 0\nNSRH       = 0\nNSRB       = 0\nNSRS       = 0\n"
            "NSRT       = 0\nNSORTD     = 0\nNSORTH     = 0\nNSORTB     = 0\nNSORTS     = 0\nNSORTT     = 0\n"
            "NSRMA      = 0\nNSRMU      = 0\nNSRMP      = 0\nNSRTM      = 0\nNUMRBS     = 0\nNMMAT      = 0\n\n"
            "NUSERN: size = 0, isSorted = 1\nNUSERH: size = 0, isSorted = 1\nNUSERB: size = 0, isSorted = 1\n"
            "NUSERS: size = 0, isSorted = 1\nNUSERT: size = 0, isSorted = 1\nNORDER: size = 0, isSorted = 1\n"
            "NSRMU:  size = 0, isSorted = 1\nNSRMP:  size = 0, isSorted = 1\n");

  NarbsRoot<Word4> mixed({0, 0, 0, 0, 0, 3, 3, 1, 0, 0, 3, 3, 2, 2, 3, 3, 9, 1, 1, 1}, 1);
  testfile::TempFile mixedFile(mixed.bytes, "mixed");
  std::ostringstream dump;
  dump << NARBSData(mixedFile.path(), mixed.address());
  EXPECT_THAT(dump.str(), testing::EndsWith("NUSERN: size = 3, isSorted = 0\nNUSERH: size = 3, isSorted = 1\n"
                                            "NUSERB: size = 1, isSorted = 1\nNUSERS: size = 0, isSorted = 1\n"
                                            "NUSERT: size = 0, isSorted = 1\nNORDER: size = 1, isSorted = 1\n"
                                            "NSRMU:  size = 1, isSorted = 1\nNSRMP:  size = 1, isSorted = 1\n"));
}

// Lengths from the file are checked before anything is allocated or read.
TYPED_TEST(NARBSDataWords, MalformedSectionFailsNamingIt) {
  using W = TypeParam;
  const std::int64_t huge = W::size == 4 ? INT32_MAX : INT64_MAX / 4;
  struct Case {
    NarbsRoot<W> root;
    const char* text;
  } cases[] = {
      {NarbsRoot<W>({0, 0, 0, 0, 0, 0, 0}), "NARBSData::readHeader_:File '"},
      {NarbsRoot<W>({-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "NARBSData::readHeader_:File '"},
      {NarbsRoot<W>({0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 2}, 0), "NARBSData::readArrays_:File '"},
      {NarbsRoot<W>({0, 0, 0, 0, 0, huge, 0, 0, 0, 0, 1, 2}, 0), "NARBSData::readArrays_:File '"},
      {NarbsRoot<W>({0, 0, 0, 0, 0, 0, -2, 0, 0, 0}), "NARBSData::readHeader_:NSORTH = '-2' is negative"},
      {NarbsRoot<W>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1), "NARBSData::readHeader_:NMMAT = '-1' is negative"},
      {NarbsRoot<W>({-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4}),
       "NARBSData::readHeader_:NMMAT = '-4' is negative"},
  };
  for (const auto& c : cases) EXPECT_THAT(errorOf(c.root), testing::StartsWith(c.text));
  EXPECT_THAT(errorOf(cases[2].root), testing::HasSubstr("ends inside the arbitrary-numbering section"));
}
