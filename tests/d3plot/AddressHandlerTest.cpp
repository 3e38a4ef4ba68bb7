/*
 * Checks the sizes and offsets, counted in words and not bytes, that AddressHandler derives from
 * the control words of a d3plot file. A Layout holds the header, the optional extra header and the
 * discrete-element data; a test sets some fields and asks address() for a handler. Sizes of single
 * blocks add up to the grid offset, the grid section and the state block, so a refusal in one
 * block also surfaces in the sums. The material type block is the one whose size depends on words
 * read from the root file, which is why other tests pass an unused path.
 */
#include "d3plot/AddressHandler.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "LayoutSlots.h"
#include "TempFile.h"
#include "WordBuffer.h"

using d3plot::Word4;
using scratch::errorOf;
using d3plot::Word8;
using testing::HasSubstr;
using wordbuf::putInts;

namespace {

using Layout = LayoutSlots;

// Runs the tests that read a root file once per word size, since the byte position of a word in
// that file depends on it.
template <class W>
class AddressHandlerWords : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(AddressHandlerWords, WordTypes);

}  // namespace

TEST(AddressHandler, OffsetOfGridSection) {
  Layout l;
  // The header takes 64 words. No material type block is announced, so the path is not opened.
  EXPECT_EQ(l.address().offsetGridSection("unused"), 64);
  // EXTRA gives the length of the extra header in words, and the Layout needs the object as well.
  // Together 64 + 64 = 128.
  l.header.EXTRA = 64;
  l.extra = std::make_unique<d3plot::ExtraHeader>();
  EXPECT_EQ(l.address().sizeExtraHeader(), 64);
  EXPECT_EQ(l.address().offsetGridSection("unused"), 128);

  // Five empty control blocks: 1 + 5 x 8 = 41 words of DES header data.
  Layout d;
  d.setDES<Word4>(1000000, {5, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                            1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.address().sizeNPEFG(), 41);
  // There is no extra header in this layout: 64 + 41 = 105.
  EXPECT_EQ(d.address().offsetGridSection("unused"), 105);
}

TYPED_TEST(AddressHandlerWords, MaterialTypeBlockIsReadFromTheRoot) {
  using W = TypeParam;
  for (std::int64_t extra : {0, 64}) {
    // Zeros stand in for the headers, which the handler takes from the Layout. The block written
    // next follows them directly, so it is found only if the extra header is skipped too.
    std::string root(static_cast<std::size_t>((64 + extra) * W::size), '\0');
    putInts<W>(root, {7, 3, 1, 2, 3});  // block word 1 holds NUMMAT
    testfile::TempFile file(root);
    Layout l(W::size);
    l.header.NDIM = 5;
    l.header.EXTRA = extra;
    if (extra) l.extra = std::make_unique<d3plot::ExtraHeader>();
    // Two leading words plus one per material: 2 + 3 = 5.
    EXPECT_EQ(l.address().sizeMaterialTypes(file.path()), 5);
    EXPECT_EQ(l.address().offsetGridSection(file.path()), 64 + extra + 5);
    // NDIM 5 and 7 both announce the block. With 4 its size is 0, although the file still holds
    // the words.
    l.header.NDIM = 7;
    EXPECT_EQ(l.address().offsetGridSection(file.path()), 64 + extra + 5);
    l.header.NDIM = 4;
    EXPECT_EQ(l.address().sizeMaterialTypes(file.path()), 0);
  }
}

TYPED_TEST(AddressHandlerWords, MaterialTypeBlockMustBeValid) {
  using W = TypeParam;
  std::string negative(64 * W::size, '\0');
  // The second word of the block is the material count, here -3. Used unchecked it would give a
  // negative size and move the grid section backwards.
  putInts<W>(negative, {0, -3});
  testfile::TempFile negativeFile(negative, "negative");
  // 65 words hold the first word of the block but not the count behind it, so the read runs past
  // the end of the file.
  testfile::TempFile shortFile(std::string(65 * W::size, '\0'), "short");
  Layout l(W::size);
  l.header.NDIM = 5;
  EXPECT_EQ(errorOf([&] { l.address().sizeMaterialTypes(negativeFile.path()); }),
            "AddressHandler::sizeMaterialTypes:NUMMAT = '-3' is negative");
  // Just the start of the message is compared: it must name the size that failed, even when the
  // offset was asked for.
  EXPECT_THAT(errorOf([&] { l.address().offsetGridSection(shortFile.path()); }),
              testing::StartsWith("AddressHandler::sizeMaterialTypes:"));
}

TEST(AddressHandler, UnsupportedSectionsBeforeTheGeometry) {
  Layout fluid;
  fluid.header.IALEMAT = 1;
  const std::string fluidText =
      "AddressHandler::sizeFluidMaterial:Not fully implemented! ALE fluid materials (IALEMAT = 1) are not "
      "supported";
  // The offset fails with the text of the block that it could not size, the same text as a direct
  // call gives.
  EXPECT_EQ(errorOf([&] { fluid.address().offsetGridSection("unused"); }), fluidText);
  EXPECT_EQ(errorOf([&] { fluid.address().sizeFluidMaterial(); }), fluidText);
  // SPH particles are refused on both paths, but the text names the function that met them:
  // sizeNMSPH on the way to the geometry, sizeENN on the way to the state size.
  Layout sph;
  sph.header.NMSPH = 25;
  sph.header.NGLBV = 24;
  const std::string plain = " SPH particles (NMSPH = 25) are not supported";
  EXPECT_EQ(errorOf([&] { sph.address().offsetGridSection("unused"); }),
            "AddressHandler::sizeNMSPH:Not fully implemented!" + plain);
  const std::string ennText = "AddressHandler::sizeENN:Particle data not supported." + plain;
  EXPECT_EQ(errorOf([&] { sph.address().sizeENN(); }), ennText);
  EXPECT_EQ(errorOf([&] { sph.address().sizeStateBlock(); }), ennText);
  // With few global values as well.
  sph.header.NGLBV = 6;
  EXPECT_EQ(errorOf([&] { sph.address().sizeStateBlock(); }), ennText);
}

// At most one of the blocks behind the arbitrary numbering may be announced.
TEST(AddressHandler, OptionalBlocksAfterNumbering) {
  // NEL8 counts as an announcement when it is negative; the last row has a positive one and
  // passes. Each single block passes and each pair of two fails.
  struct Case {
    std::int64_t NEL8, NPEFG, NCFDV1;
    bool fails;
  } cases[] = {
      {-4, 0, 0, false},         {0, 1000000, 0, false},       {0, 0, 67108864, false},
      {-4, 1000000, 0, true},    {-4, 0, 67108864, true},      {0, 1000000, 67108864, true},
      {4, 0, 67108864 + 1, false},
  };
  for (const auto& c : cases) {
    Layout l;
    l.header.NEL8 = c.NEL8;
    l.header.NCFDV1 = c.NCFDV1;
    // A control block count of 0 is enough here, because a nonzero NPEFG is what announces the
    // geometry.
    if (c.NPEFG) l.setDES<Word4>(c.NPEFG, {0});
    // errorOf returns "no error" when the call does not throw, so one comparison serves both
    // outcomes.
    const std::string e = errorOf([&] { l.address().offsetGridSection("unused"); });
    if (c.fails)
      EXPECT_EQ(e,
                "AddressHandler::offsetGridSection:More than one of 10-node tetrahedra (NEL8 < 0), DES geometry "
                "(NPEFG) and multi-solver blocks (NCFDV1) announced; not supported")
          << c.NEL8 << " " << c.NPEFG << " " << c.NCFDV1;
    else
      EXPECT_EQ(e, "no error") << c.NEL8 << " " << c.NPEFG << " " << c.NCFDV1;
  }
}

TEST(AddressHandler, GridSectionSizes) {
  Layout l;
  l.header.NUMNP = 10;
  // The sign marks 10-node tetrahedra and the magnitude is the count, so 4 solids of 9 words give
  // 36.
  l.header.NEL8 = -4;
  l.header.NEL2 = 2;
  l.header.NEL4 = 3;
  const AddressHandler a = l.address();
  EXPECT_EQ(a.sizeCoordinates(), 30);
  EXPECT_EQ(a.sizeNEL8(), 36);
  EXPECT_EQ(a.sizeConnectivityNEL8(), 36);
  EXPECT_EQ(a.sizeConnectivityNELT(), 0);
  EXPECT_EQ(a.sizeConnectivityNEL2(), 12);
  EXPECT_EQ(a.sizeConnectivityNEL4(), 15);
  // The sum of coordinates and connectivity: 30 + 36 + 0 + 12 + 15 = 93, with 6 words per beam and
  // 5 per shell.
  EXPECT_EQ(a.sizeGridSection(), 93);
  // The handler was made before this change and still answers with it: it reads the header at each
  // call and keeps no sizes of its own.
  l.header.NDIM = 2;
  EXPECT_EQ(a.sizeCoordinates(), 20);
}

TEST(AddressHandler, NegativeOrOverflowingCountsFailNamingTheSize) {
  // Each row spoils one count and asks for a size that uses it. The expected text names the
  // function that found the fault, which for a sum is the part: sizeGridSection reports
  // sizeConnectivityNELT. Overflow has to be noticed before the product is used, as with INT64_MAX
  // / 8 solids of 9 words. INT64_MIN has no positive counterpart, so it is refused as negative and
  // not taken as a count of tetrahedra.
  struct Case {
    void (*set)(d3plot::Header&);
    std::int64_t (*size)(const AddressHandler&);
    const char* text;
  } cases[] = {
      {[](d3plot::Header& h) { h.NUMNP = -1; }, [](const AddressHandler& a) { return a.sizeCoordinates(); },
       "AddressHandler::sizeCoordinates:NUMNP = '-1' is negative"},
      {[](d3plot::Header& h) { h.NUMNP = INT64_MAX / 2; }, [](const AddressHandler& a) { return a.sizeCoordinates(); },
       "AddressHandler::sizeCoordinates:size exceeds the 64-bit range"},
      {[](d3plot::Header& h) { h.NELT = -2; }, [](const AddressHandler& a) { return a.sizeGridSection(); },
       "AddressHandler::sizeConnectivityNELT:NELT = '-2' is negative"},
      {[](d3plot::Header& h) { h.NEL2 = -3; }, [](const AddressHandler& a) { return a.sizeConnectivityNEL2(); },
       "AddressHandler::sizeConnectivityNEL2:NEL2 = '-3' is negative"},
      {[](d3plot::Header& h) { h.NEL4 = INT64_MAX / 4; }, [](const AddressHandler& a) { return a.sizeConnectivityNEL4(); },
       "AddressHandler::sizeConnectivityNEL4:size exceeds the 64-bit range"},
      {[](d3plot::Header& h) { h.NEL8 = INT64_MIN; }, [](const AddressHandler& a) { return a.sizeNEL8(); },
       "AddressHandler::sizeNEL8:NEL8 = '-9223372036854775808' is negative"},
      {[](d3plot::Header& h) { h.NEL8 = INT64_MAX / 8; }, [](const AddressHandler& a) { return a.sizeConnectivityNEL8(); },
       "AddressHandler::sizeConnectivityNEL8:size exceeds the 64-bit range"},
      {[](d3plot::Header& h) { h.IU = -1; }, [](const AddressHandler& a) { return a.sizeNND(); },
       "AddressHandler::sizeNND:IU = '-1' is negative"},
      {[](d3plot::Header& h) { h.NGLBV = -1; }, [](const AddressHandler& a) { return a.sizeStateBlock(); },
       "AddressHandler::sizeStateBlock:NGLBV = '-1' is negative"},
      {[](d3plot::Header& h) { h.NEL4 = 1, h.NV2D = -5; }, [](const AddressHandler& a) { return a.sizeENN(); },
       "AddressHandler::sizeENN:NV2D = '-5' is negative"},
      {[](d3plot::Header& h) { h.NEL2 = INT64_MAX / 2, h.NV1D = 3; }, [](const AddressHandler& a) { return a.sizeENN(); },
       "AddressHandler::sizeENN:size exceeds the 64-bit range"},
      {[](d3plot::Header& h) { h.NGLBV = INT64_MAX; }, [](const AddressHandler& a) { return a.sizeStateBlock(); },
       "AddressHandler::sizeStateBlock:size exceeds the 64-bit range"},
      {[](d3plot::Header& h) { h.NARBS = -1; }, [](const AddressHandler& a) { return a.sizeNARBS(NARBSHeader{}); },
       "AddressHandler::sizeNARBS:NARBS = '-1' is negative"},
      {[](d3plot::Header& h) { h.NARBS = -1; }, [](const AddressHandler& a) { return a.offsetGridSection("unused"); },
       "AddressHandler::offsetGridSection:NARBS = '-1' is negative"},
  };
  for (const auto& c : cases) {
    // A fresh layout per row keeps the spoiled count of one case out of the next.
    Layout l;
    c.set(l.header);
    EXPECT_EQ(errorOf([&] { c.size(l.address()); }), c.text);
  }
}

// IT is read as digits: units 0 to 3 give 0, 1, 4 or 6 words, tens 1 adds one.
TEST(AddressHandler, NodalWordsPerNodeFollowTheDigitsOfIT) {
  // IU, IV and IA add three words each. With IT = 2 and all three set, a node has 4 + 3 x 3 = 13
  // words; with IT = 10 it has 1 + 9 = 10.
  struct Case {
    std::int64_t IT, IU, IV, IA, perNode;
  } cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {2, 0, 0, 0, 4},  {3, 0, 0, 0, 6},  {10, 0, 0, 0, 1}, {11, 0, 0, 0, 2},
      {12, 0, 0, 0, 5}, {13, 0, 0, 0, 7}, {2, 1, 1, 1, 13}, {0, 1, 0, 0, 3}, {10, 1, 1, 1, 10}, {1, 1, 0, 1, 7},
  };
  for (const auto& c : cases) {
    Layout l;
    l.header.NUMNP = 100;
    l.header.IT = c.IT;
    l.header.IU = c.IU;
    l.header.IV = c.IV;
    l.header.IA = c.IA;
    EXPECT_EQ(l.address().sizeNND(), 100 * c.perNode) << "IT " << c.IT;
  }
  // Refused are negative values, unit digits above 3 as in 4, 9 and 14, and anything above one in
  // the tens, as in 20 and 100.
  for (std::int64_t it : {-1, 4, 9, 14, 20, 100}) {
    Layout l;
    l.header.IT = it;
    EXPECT_EQ(errorOf([&] { l.address().sizeNND(); }),
              "AddressHandler::sizeNND:IT = '" + std::to_string(it) + "' is not supported");
  }
}

TEST(AddressHandler, StateBlock) {
  Layout l;
  // With MDLOPT 1 the state ends with one deletion word per node, the 100 in the sums below.
  l.header.MAXINT = -3;  // MDLOPT 1
  l.header.NUMNP = 100;
  l.header.NEL8 = 2;
  l.header.NV3D = 7;
  // Element and deletion words are counted whatever the number of global values.
  for (std::int64_t globals : {0, 1, 5, 6}) {
    l.header.NGLBV = globals;
    // In order: the time word, the globals, no nodal values, 2 solids of 7 values, and 100
    // deletion words.
    EXPECT_EQ(l.address().sizeStateBlock(), 1 + globals + 0 + 2 * 7 + 100) << "NGLBV " << globals;
  }

  l.header.NGLBV = 7;
  l.header.IOSHL = {1000, 1000, 1000, 1000};  // NV3D 7 stays
  l.header.NELT = 1;
  l.header.NV3DT = 11;
  l.header.NEL2 = 3;
  l.header.NV1D = 6;
  l.header.NEL4 = 4;
  l.header.NV2D = 5;
  // One nodal vector: 3 words for each of the 100 nodes, the 300 in the sums below.
  l.header.IU = 1;
  // Values per element times elements, by class: 14 + 11 + 18 + 20 = 63. The state then has 1 + 7
  // + 300 + 63 + 100 = 471 words.
  const std::int64_t enn = 2 * 7 + 11 + 3 * 6 + 4 * 5;
  EXPECT_EQ(l.address().sizeENN(), enn);
  EXPECT_EQ(l.address().sizeStateBlock(), 1 + 7 + 300 + enn + 100);
  l.header.MAXINT = -10003;  // MDLOPT 2: one word per element
  // The deletion words now follow the 2 solids, 1 thick shell, 3 beams and 4 shells, so 10 words
  // replace the 100.
  EXPECT_EQ(l.address().sizeStateBlock(), 1 + 7 + 300 + enn + 2 + 1 + 3 + 4);
  l.header.MAXINT = 3;  // MDLOPT 0
  EXPECT_EQ(l.address().sizeStateBlock(), 1 + 7 + 300 + enn);
  // Using the signed count would subtract 14 words here; the total must stay as it was with 2.
  l.header.NEL8 = -2;  // 10-node tetrahedra count by |NEL8|
  EXPECT_EQ(l.address().sizeStateBlock(), 1 + 7 + 300 + enn);
}

TEST(AddressHandler, StateBlockWithDES) {
  Layout l;
  l.header.NGLBV = 1;
  // One control block whose fourth and eighth words, 5 and 3, are multiplied: 15 words per state,
  // behind one time word and one global. The names after the block belong to the geometry part and
  // add nothing to a state.
  l.setDES<Word4>(1000000, {1, 1, 4, 0, 5, 0, 0, 0, 3, 1, 2, 2, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'B', 'B', 'B',
                            'B', 'B', 'B', 'B', 'B', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'});
  EXPECT_EQ(l.address().sizeStateBlock(), 1 + 1 + 5 * 3);

  const auto text = [](int blocks) {
    return "AddressHandler::sizeStateBlock:Only 1 DES State block is currently supported. Discrete-element "
           "data in other than exactly one control block (NDEDB = " +
           std::to_string(blocks) + ") are not supported";
  };
  Layout two;
  two.setDES<Word4>(1000000, {2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(errorOf([&] { two.address().sizeStateBlock(); }), text(2));
  // The dump prints the state size as well, so streaming a handler throws for a layout whose state
  // cannot be sized.
  EXPECT_EQ(errorOf([&] {
              std::ostringstream os;
              os << two.address();
            }),
            text(2));
  Layout none;
  // No block at all is refused just as two are; the state size needs exactly one.
  none.setDES<Word4>(1000000, {0});
  EXPECT_EQ(errorOf([&] { none.address().sizeStateBlock(); }), text(0));
}

TEST(AddressHandler, ThermalWordsNeedTheExtraHeader) {
  Layout l;
  l.header.NEL8 = -3;
  EXPECT_EQ(l.address().sizeTHERMDATA(), 0);
  l.extra = std::make_unique<d3plot::ExtraHeader>();
  // The words per solid are multiplied by the magnitude of NEL8: 3 x 4 = 12. This size is given
  // when asked for alone, while the state size refuses a layout with such words.
  l.extra->values[1] = 4;  // NT3D
  EXPECT_EQ(l.address().sizeTHERMDATA(), 12);
}

// Control words that add words to every state which no reader locates refuse
// the state size; the same words without their element class cost nothing.
TEST(AddressHandler, StateWordsThatNoReaderLocatesAreRefused) {
  const std::string tail = " are not supported; they add words to every state that this reader cannot locate";
  // One row sets IDTDT or a single word of the extra header, together with the element counts that
  // decide whether the word matters. Thermal values and the energies of solids, thick shells and
  // beams are refused only if their own class has elements. The rows for indices 14, 15 and 17 are
  // refused with no elements at all.
  struct Case {
    std::int64_t idtdt;
    int extraIndex;  // -1: none
    std::int64_t value;
    std::int64_t nel8, nelt, nel2;
    std::string refused;  // empty: the state size is computed
  };
  const Case cases[] = {
      {1, -1, 0, 1, 0, 0, "nodal temperature change rates (IDTDT = 1)"},
      {10, -1, 0, 1, 0, 0, "nodal residual forces and moments (IDTDT = 10)"},
      {11, -1, 0, 1, 0, 0, "nodal temperature change rates (IDTDT = 11)"},
      {1010, -1, 0, 1, 0, 0, "nodal residual forces and moments (IDTDT = 1010)"},
      {100, -1, 0, 1, 0, 0, ""},  // strain tensors lie inside the solid records (NEIPH)
      {0, 1, 2, 1, 0, 0, "thermal values of solids (NT3D = 2)"},
      {0, 1, 2, 0, 1, 1, ""},
      {0, 6, 1, 1, 0, 0, "energies of solids (SOLENG = 1)"},
      {0, 6, 1, 0, 1, 1, ""},
      {0, 12, 1, 0, 1, 0, "energies of thick shells (TSHENG = 1)"},
      {0, 12, 1, 1, 0, 1, ""},
      {0, 16, 1, 0, 0, 1, "energies of beams (BEMENG = 1)"},
      {0, 16, 1, 1, 1, 0, ""},
      {0, 17, 1, 0, 0, 0, "element kinetic energies (KINENG = 1)"},
      {0, 14, 2, 0, 0, 0, "contact penetrations (PENOUT = 2)"},
      {0, 15, 1, 0, 0, 0, "contact energies (ENGOUT = 1)"},
      {0, 13, 5, 1, 1, 1, ""},  // NBRANCH
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused.empty() ? std::to_string(c.extraIndex) : c.refused);
    Layout l;
    // With nodes present, nodal extras would really take up words in a state.
    l.header.NUMNP = 8;
    l.header.IDTDT = c.idtdt;
    l.header.NEL8 = c.nel8;
    l.header.NELT = c.nelt;
    l.header.NEL2 = c.nel2;
    // The length in the header and the extra header object are set together, as a file with an
    // extra header would have them.
    if (c.extraIndex >= 0) {
      l.header.EXTRA = 64;
      l.extra = std::make_unique<d3plot::ExtraHeader>();
      l.extra->values[static_cast<std::size_t>(c.extraIndex)] = c.value;
    }
    // All value counts are zero, so an accepted layout has nothing but the time word in a state.
    if (c.refused.empty())
      EXPECT_EQ(l.address().sizeStateBlock(), 1);
    else
      EXPECT_EQ(errorOf([&] { l.address().sizeStateBlock(); }),
                "AddressHandler::sizeStateBlock:" + c.refused + tail);
  }
}

TEST(AddressHandler, SizeOfNumbering) {
  // Words 5 to 9 are counts and add up to 15. Word 15 holds 2 and is counted three times, giving
  // the 6 in the sum below.
  const std::int64_t w[16] = {-1, 0, 0, 0, 0, 5, 1, 2, 3, 4, 0, 0, 0, 0, 0, 2};
  const NARBSHeader h = decodeNARBSHeader(w, 9, "x");
  Layout l;
  // NARBS is still 0, which means no numbering, so the decoded counts are ignored.
  EXPECT_EQ(l.address().sizeNARBS(h), 0);
  // The announced length agrees with the counts: 16 header words + 15 + 6 = 37.
  l.header.NARBS = 37;
  EXPECT_EQ(l.address().sizeNARBS(h), 16 + 15 + 6);
  EXPECT_EQ(l.address().sizeNARBS(h), h.totalWords);
}

TEST(AddressHandler, Dump) {
  Layout l(8);
  l.header.NUMNP = 4;
  l.header.NEL4 = 1;
  l.header.NGLBV = 7;
  l.header.NV2D = 3;
  l.header.IU = 1;
  std::ostringstream os;
  os << l.address();
  // The two sums can be checked from the lines above them: the grid section is 12 + 5 = 17, and
  // the state block is 1 time word + 7 globals + 12 nodal + 3 element words = 23.
  EXPECT_EQ(os.str(),
            "AddressHandler:\n"
            "  -- wordSize()             = 8\n"
            "  -- sizeHeader()           = 64\n"
            "  -- sizeFluidMaterial()    = 0\n"
            "  -- sizeNMSPH()            = 0\n"
            "  -- sizeNPEFG()            = 0\n"
            "  -- sizeNEL8()             = 0\n"
            "  -- sizeNND()              = 12\n"
            "  -- sizeENN()              = 3\n"
            "  -- sizeTHERMDATA()        = 0\n"
            "  -- sizeTIME()             = 1\n"
            "  -- sizeCoordinates()      = 12\n"
            "  -- sizeConnectivityNEL8() = 0\n"
            "  -- sizeConnectivityNELT() = 0\n"
            "  -- sizeConnectivityNEL2() = 0\n"
            "  -- sizeConnectivityNEL4() = 5\n"
            "  -- sizeGridSection()      = 17\n"
            "  -- sizeStateBlock()       = 23\n");

  // The single control block makes 1 + 8 = 9 words before the geometry. Its state counts are zero,
  // so the state size stays at 23.
  l.setDES<Word8>(1000000, {1, 1, 0, 0, 0, 0, 0, 0, 0});
  std::ostringstream withDES;
  withDES << l.address();
  EXPECT_THAT(withDES.str(), HasSubstr("  -- sizeNPEFG()            = 9\n"));
  // The discrete-element dump follows the last size line directly and closes the text. It appears
  // when the layout has such data; the first dump ends at the state size.
  EXPECT_THAT(withDES.str(), testing::EndsWith("  -- sizeStateBlock()       = 23\n" + std::string(68, '=') +
                                               "\nDESHandler <BEGIN>\n" + std::string(68, '-') + "\nNPEFG   :  1000000\n"
                                               "VERSION :        1\nNPARTGAS:        0\nSUBVER  :        0\n"
                                               "NDEDB   :        1\n[DES CONTROL BLOCK  0 <BEGIN>]\n"
                                               "NDEGP:        1\nNDEGE:        0\nNDESP:        0\nNDESE:        0\n"
                                               "NGPV :        0\nNGEV :        0\nNSPV :        0\nNSEV :        0\n"
                                               "BDID :       -1\n[DES CONTROL BLOCK  0 <END>]\n" +
                                               std::string(68, '-') + "\nDESHandler <END>\n" + std::string(68, '=') +
                                               "\n"));
}
