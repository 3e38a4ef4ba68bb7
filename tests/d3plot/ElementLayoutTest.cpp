/*
 * Checks how the control words of a header turn into the list of quantities stored per element,
 * without a database on disk. A test fills a Header by hand, passes it to a layout function and
 * compares names, component counts and words per element, or the text of the error thrown. The
 * rule behind the lengths is that the words of the quantities add up exactly to the record length
 * in the header (NV3D, NV3DT, NV1D or NV2D), because a mismatch would shift the elements that
 * follow. Expected lengths are therefore sums of parts, such as 6 stress words plus 1 plastic
 * strain word.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "ScratchFiles.h"
#include "d3plot/ElementResults.h"

namespace {

using d3plot::ElementBlockLayout;
using d3plot::Header;
using scratch::errorOf;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

// A header with every output flag on and no elements.
Header flagsOn() {
  Header h(4);
  // At 1000 a quantity is written for solids and shells alike; tests that need it switched off
  // lower single entries afterwards.
  h.IOSHL = {1000, 1000, 1000, 1000};
  h.NGLBV = 13;
  return h;
}

// Keeps the layout's order, so that one comparison covers both which quantities exist and where
// they lie in the record.
std::vector<std::string> names(const ElementBlockLayout& l) {
  std::vector<std::string> n;
  for (const auto& q : l.quantities) n.push_back(q.name);
  return n;
}

// Runs parallel to names(): entry i is the width in words of quantity i, and the sum of the
// entries is the record length.
std::vector<std::int64_t> components(const ElementBlockLayout& l) {
  std::vector<std::int64_t> c;
  for (const auto& q : l.quantities) c.push_back(q.components);
  return c;
}

// Index 10 shows that the number is written without padding or a fixed width.
TEST(ElementLayout, GpPrefix) {
  EXPECT_EQ(d3plot::gpPrefix(0), "GP0_");
  EXPECT_EQ(d3plot::gpPrefix(10), "GP10_");
}

// The same function has to tell one point from eight by the record length: 7 and 13 words are one
// point, 56 and 104 are eight points of 7 and 13 words.
TEST(ElementLayout, SolidsOnePointOrEightPoints) {
  Header h = flagsOn();
  h.NEL8 = -12;  // 10-node tetrahedra: the block has 12 elements
  h.NV3D = 7;
  auto l = d3plot::solidLayout(h);
  EXPECT_EQ(l.count, 12);
  EXPECT_EQ(l.dimFrom, 3);
  EXPECT_EQ(l.wordsPerElement, 7);
  EXPECT_THAT(names(l), ElementsAre("Stress", "PlasticStrain"));
  EXPECT_THAT(components(l), ElementsAre(6, 1));

  // One point again: 6 stress words, 1 plastic strain word and 6 true strain words make 13.
  h.NV3D = 13;
  h.NEIPH = 6;
  l = d3plot::solidLayout(h);
  EXPECT_THAT(names(l), ElementsAre("Stress", "PlasticStrain", "TrueStrain(NEIPH)"));
  EXPECT_THAT(components(l), ElementsAre(6, 1, 6));

  // 8 points x 13 words. With three quantities per point, point p starts at index 3p, so GP1
  // begins at 3 and the last entry is 7 x 3 + 2 = 23.
  h.NV3D = 104;
  l = d3plot::solidLayout(h);
  ASSERT_EQ(l.quantities.size(), 24u);
  EXPECT_EQ(l.quantities[0].name, "GP0_Stress");
  EXPECT_EQ(l.quantities[3].name, "GP1_Stress");
  EXPECT_EQ(l.quantities[23].name, "GP7_TrueStrain(NEIPH)");
  EXPECT_EQ(l.wordsPerElement, 104);

  // NEIPH has to go back to 0 together with the new length: 56 is 8 x 7, and a point that still
  // held true strains would take 13 words.
  h.NEIPH = 0;
  h.NV3D = 56;
  l = d3plot::solidLayout(h);
  EXPECT_EQ(l.quantities.size(), 16u);
  EXPECT_EQ(l.quantities[15].name, "GP7_PlasticStrain");
}

// A switched-off quantity must vanish from the list rather than stay with zero components, and the
// words after it move up.
TEST(ElementLayout, SolidQuantitiesSwitchedOffGiveNoField) {
  // IOSHL[0] and IOSHL[1] at 999 or 1000 write stress and plastic strain of solids.
  struct Case {
    std::int64_t ioshl0, ioshl1, neiph, nv3d;
    std::vector<std::string> names;
    std::vector<std::int64_t> components;
  };
  // The first two rows use 999 and the fourth mixes 1000 with 999, since both values switch a
  // quantity on for solids. The last row is the empty case: no words per point and NV3D = 0 agree,
  // so the result is an empty layout and no error.
  const std::vector<Case> cases = {
      {0, 999, 0, 1, {"PlasticStrain"}, {1}},
      {999, 0, 0, 6, {"Stress"}, {6}},
      {0, 0, 6, 6, {"TrueStrain(NEIPH)"}, {6}},
      {1000, 999, 0, 7, {"Stress", "PlasticStrain"}, {6, 1}},
      {0, 0, 0, 0, {}, {}},  // nothing written per solid
  };
  for (const auto& c : cases) {
    // A new header per case keeps the flags of one row from leaking into the next.
    Header h = flagsOn();
    h.NEL8 = 3;
    h.IOSHL[0] = c.ioshl0;
    h.IOSHL[1] = c.ioshl1;
    h.NEIPH = c.neiph;
    h.NV3D = c.nv3d;
    const auto l = d3plot::solidLayout(h);
    EXPECT_EQ(names(l), c.names) << c.ioshl0 << " " << c.ioshl1;
    EXPECT_EQ(components(l), c.components);
    // The layout has to use up the record exactly; a layout with the right names but a wrong total
    // would misplace the second element.
    EXPECT_EQ(l.wordsPerElement, c.nv3d);
  }
  // Eight points without plastic strain.
  Header h = flagsOn();
  // 8 points x 6 stress words = 48. With one quantity per point the index in the list equals the
  // point number.
  h.NEL8 = 3;
  h.IOSHL[1] = 0;
  h.NV3D = 48;
  const auto l = d3plot::solidLayout(h);
  ASSERT_EQ(l.quantities.size(), 8u);
  EXPECT_EQ(l.quantities[7].name, "GP7_Stress");
}

// The message has to give both lengths, the one the layout would read and the one stored, because
// their difference is what tells a user which data are in the way.
TEST(ElementLayout, SolidRecordsOfAnotherLengthAreRefused) {
  struct Case {
    std::int64_t nv3d, neiph, ioshl0, ioshl1;
    std::string expected;
  };
  // The expected length is the number of points times the words per point. A non-zero NEIPH adds
  // six words to a point even where it is 1, hence 13 per point and 104 for eight. With NEIPH = 0
  // a point has 7 words, so NV3D = 57 gives 8 x 7 = 56 and leaves one word over, which is refused
  // rather than skipped.
  const std::vector<Case> cases = {
      // history values: 8 points read as 8 x 13 words where the record has 64
      {64, 1, 1000, 1000,
       "solid results take 104 words per element, but the record of one solid holds 64 words (NV3D = "},
      // one point with one history value: 13 words read, 8 stored
      {8, 1, 1000, 1000,
       "solid results take 13 words per element, but the record of one solid holds 8 words (NV3D = "},
      // NV3D not a multiple of the point size: the last word would shift the next element
      {105, 6, 1000, 1000,
       "solid results take 104 words per element, but the record of one solid holds 105 words (NV3D = "},
      {57, 0, 1000, 999,
       "solid results take 56 words per element, but the record of one solid holds 57 words (NV3D = "},
      // one point: every word that NV3D holds lies in the record, read or not
      {8, 0, 1000, 1000,
       "solid results take 7 words per element, but the record of one solid holds 8 words (NV3D = "},
      {0, 0, 1000, 1000,
       "solid results take 7 words per element, but the record of one solid holds 0 words (NV3D = "},
  };
  for (const auto& c : cases) {
    Header h = flagsOn();
    h.NEL8 = 2;
    h.NV3D = c.nv3d;
    h.NEIPH = c.neiph;
    h.IOSHL[0] = c.ioshl0;
    h.IOSHL[1] = c.ioshl1;
    const std::string e = errorOf([&] { d3plot::solidLayout(h); });
    EXPECT_THAT(e, AllOf(HasSubstr("d3plot::StateParser::parseElementData_:"), HasSubstr(c.expected),
                         HasSubstr("NEIPH = " + std::to_string(c.neiph))))
        << "NV3D " << c.nv3d;
    // Words other than the six strains are history variables, named in plain words.
    if (c.neiph == 1)
      EXPECT_THAT(e,
                  testing::EndsWith("would shift the state data. Solid history variables (NEIPH = 1) are not "
                                    "supported"));
    else
      EXPECT_THAT(e, testing::EndsWith("would shift the state data."));
  }
}

// With no words per point there is no point count to derive from NV3D = 2, so this fails, whereas
// the same flags with NV3D = 0 give an empty layout.
TEST(ElementLayout, SolidsWithoutWordsPerPointOrNegativeCountsFail) {
  Header h = flagsOn();
  h.NEL8 = 2;
  h.IOSHL[0] = 0;
  h.IOSHL[1] = 0;
  h.NV3D = 2;
  EXPECT_THAT(errorOf([&] { d3plot::solidLayout(h); }),
              AllOf(HasSubstr("d3plot::StateParser::parseElementData_:"), HasSubstr("no words per integration point")));
  // The flags are back on and NV3D = 6 is harmless here, so the error has to come from the sign of
  // NEIPH.
  h = flagsOn();
  h.NEL8 = 2;
  h.NEIPH = -1;
  h.NV3D = 6;
  EXPECT_THAT(errorOf([&] { d3plot::solidLayout(h); }), HasSubstr("NEIPH = '-1' is negative"));
  // Shells have no second meaning for a negative count, unlike NEL8, whose minus sign marks
  // 10-node tetrahedra. The fresh header drops the bad NEIPH, which would otherwise be refused as
  // well.
  h = flagsOn();
  h.NEL4 = -1;
  h.NV2D = 33;
  EXPECT_THAT(errorOf([&] { d3plot::elementLayouts(h); }), HasSubstr("NEL4 = '-1' is negative"));
}

// Three surfaces of 6 + 1 words and one energy word make 22. Two strain tensors of 6 words raise
// that to 34, and they go in front of the energy, which stays last.
TEST(ElementLayout, ThickShellsWithAndWithoutStrains) {
  Header h = flagsOn();
  h.NELT = 4;
  h.MAXINT = 3;
  h.NV3DT = 22;
  auto l = d3plot::thickShellLayout(h);
  EXPECT_THAT(names(l), ElementsAre("Stress(mid)", "EffPlasticStrain(mid)", "Stress(inner)", "EffPlasticStrain(inner)",
                                    "Stress(outer)", "EffPlasticStrain(outer)", "StrainEnergyDensity"));
  EXPECT_EQ(l.wordsPerElement, 22);
  EXPECT_EQ(l.dimFrom, 3);
  h.NV3DT = 34;
  l = d3plot::thickShellLayout(h);
  ASSERT_EQ(l.quantities.size(), 9u);
  EXPECT_EQ(l.quantities[6].name, "Strain(inner)");
  EXPECT_EQ(l.quantities[7].name, "Strain(outer)");
  EXPECT_EQ(l.quantities[8].name, "StrainEnergyDensity");
  EXPECT_EQ(l.wordsPerElement, 34);
}

// NV3DT = 22 would fit the plain layout, so the first refusal rests on NEIPS itself and not on the
// length.
TEST(ElementLayout, ThickShellRefusals) {
  Header h = flagsOn();
  h.NELT = 4;
  h.MAXINT = 3;
  h.NV3DT = 22;
  h.NEIPS = 2;
  EXPECT_EQ(errorOf([&] { d3plot::thickShellLayout(h); }),
            std::string("d3plot::StateParser::parseElementData_: NEIPS != 0 is not yet supported. Contact ") +
                vexmora::config::supportAddress +
                ". Thick-shell history variables (NEIPS = 2) are not supported");
  // five points through the thickness: 36 words stored, 22 read
  h.NEIPS = 0;
  // 5 x 7 + 1 = 36 is a consistent record, but the layout reads three surfaces whatever MAXINT
  // says and so arrives at 22.
  h.MAXINT = 5;
  h.NV3DT = 36;
  EXPECT_THAT(errorOf([&] { d3plot::thickShellLayout(h); }),
              AllOf(HasSubstr("thick shell results take 22 words per element, but the record of one thick shell holds 36 words (NV3DT = "),
                    HasSubstr("MAXINT = 5")));
}

// A beam has 6 resultants, then 5 words per integration point: 31 = 6 + 5 x 5. Point p starts at
// index 6 + 5p, which puts the last word of GP4 at 6 + 20 + 4 = 30.
TEST(ElementLayout, BeamsNameEachPointWordAfterWhatItHolds) {
  Header h = flagsOn();
  h.NEL2 = 1;
  h.NV1D = 6;
  auto l = d3plot::beamLayout(h);
  EXPECT_THAT(names(l), ElementsAre("Axial force", "S shear resultant", "T shear resultant", "S bending moment",
                                    "T bending moment", "Torsional resultant"));
  EXPECT_EQ(l.dimFrom, 1);
  h.NV1D = 31;
  l = d3plot::beamLayout(h);
  ASSERT_EQ(l.quantities.size(), 31u);
  EXPECT_EQ(l.wordsPerElement, 31);
  const auto all = names(l);
  EXPECT_THAT(std::vector<std::string>(all.begin() + 6, all.begin() + 11),
              ElementsAre("GP0_Axial stress", "GP0_RS shear stress", "GP0_TR shear stress", "GP0_Plastic strain",
                          "GP0_Axial strain"));
  EXPECT_EQ(l.quantities[30].name, "GP4_Axial strain");
}

// After the 6 resultants NV1D = 7 leaves one word, which is no whole point of 5 words.
TEST(ElementLayout, BeamRefusals) {
  Header h = flagsOn();
  h.NEL2 = 1;
  h.NV1D = 7;
  EXPECT_EQ(errorOf([&] { d3plot::beamLayout(h); }),
            "d3plot::StateParser::parseElementNEL2Data_: Could not compute the no. of Gaussian points");
  // Lengths below 6 need a check of their own. For -4 the rest is -4 - 6 = -10, a multiple of 5,
  // so a test of the remainder alone would accept it as minus two points.
  for (std::int64_t nv1d : {5, 0, -4}) {
    h.NV1D = nv1d;
    EXPECT_THAT(errorOf([&] { d3plot::beamLayout(h); }),
                AllOf(HasSubstr("d3plot::StateParser::parseElementNEL2Data_:"),
                      HasSubstr("NV1D = " + std::to_string(nv1d) + " is less than the 6 words")));
  }
  // 26 = 6 + 4 x 5 is a valid beam length, so it is EXTRA that causes the refusal.
  h.NV1D = 26;
  h.EXTRA = 64;
  EXPECT_THAT(errorOf([&] { d3plot::beamLayout(h); }), HasSubstr("d3plot::NEIPB: Header contains EXTRA data"));
}

// 33 words are 3 surfaces x 7, the 8 resultants and 4 single values. MAXINT of 3, -3 and -10003
// have to give the same three named surfaces.
TEST(ElementLayout, ShellsThreeSurfaces) {
  Header h = flagsOn();
  h.NEL4 = 2;
  for (std::int64_t maxint : {3, -3, -10003}) {
    h.MAXINT = maxint;
    h.NV2D = 33;
    const auto l = d3plot::shellLayout(h);
    ASSERT_EQ(l.quantities.size(), 18u) << maxint;
    EXPECT_EQ(l.wordsPerElement, 33);
    EXPECT_EQ(l.quantities[0].name, "Stress(mid)");
    EXPECT_EQ(l.quantities[16].name, "Element dep. var(2)");
    EXPECT_EQ(l.quantities[17].name, "Internal energy");
    EXPECT_EQ(l.dimFrom, 2);
  }
  for (std::int64_t maxint : {3, 0}) {  // strains: NV2D leaves more than one word after the points
  h.MAXINT = maxint;
  // 45 = 33 + 2 x 6: strains exist for the inner and outer surface but not for the middle one.
  // They come before the internal energy, so that value moves from the end of the resultants to
  // the end of the record. MAXINT = 0 has to give the same list as 3.
  h.NV2D = 45;
  const auto l = d3plot::shellLayout(h);
  EXPECT_THAT(names(l),
              ElementsAre("Stress(mid)", "PlasticStrain(mid)", "Stress(inner)", "PlasticStrain(inner)", "Stress(outer)",
                          "PlasticStrain(outer)", "Mx", "My", "Mxy", "Qx", "Qy", "Nx", "Ny", "Nxy", "Thickness",
                          "Element dep. var(1)", "Element dep. var(2)", "Strain(inner)", "Strain(outer)",
                          "Internal energy"));
  EXPECT_THAT(components(l), ElementsAre(6, 1, 6, 1, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 6, 1));
  }
}

// With a point count other than three the names carry a number in place of a surface: 47 = 5 x 7 +
// 8 + 4, and the 10 point quantities put Mx at index 10.
TEST(ElementLayout, ShellsNumberedPoints) {
  Header h = flagsOn();
  h.NEL4 = 2;
  h.MAXINT = -10005;
  h.NV2D = 47;
  auto l = d3plot::shellLayout(h);
  ASSERT_EQ(l.quantities.size(), 22u);
  EXPECT_EQ(l.quantities[9].name, "GP4_PlasticStrain");
  EXPECT_EQ(l.quantities[10].name, "Mx");
  EXPECT_EQ(l.quantities[21].name, "Internal energy");
  EXPECT_EQ(l.wordsPerElement, 47);

  // 38 = 2 x 7 + 12 + 2 x 6. Numbered points have one strain tensor per point, where the three
  // surfaces have just two.
  h.MAXINT = 2;
  h.NV2D = 38;
  l = d3plot::shellLayout(h);
  EXPECT_THAT(names(l), ElementsAre("GP0_Stress", "GP0_PlasticStrain", "GP1_Stress", "GP1_PlasticStrain", "Mx", "My",
                                    "Mxy", "Qx", "Qy", "Nx", "Ny", "Nxy", "Thickness", "Element dep. var(1)",
                                    "Element dep. var(2)", "GP0_Strain", "GP1_Strain", "Internal energy"));
  EXPECT_EQ(l.wordsPerElement, 38);
}

TEST(ElementLayout, ShellQuantitiesFollowTheFlags) {
  // IOSHL[0..3]: stress, plastic strain, the eight resultants, and thickness with
  // the two element values and the internal energy. Switched off: no word, no field.
  struct Case {
    std::int64_t maxint, nv2d;
    std::array<std::int64_t, 4> ioshl;
    std::vector<std::string> names;
  };
  const std::vector<std::string> resultants = {"Mx", "My", "Mxy", "Qx", "Qy", "Nx", "Ny", "Nxy"};
  // The second row has the same NV2D = 33 as a record with everything on and no strains, but here
  // it is 3 x 7 stress and strain words plus 12 for two strain tensors. The flags have to be read
  // before the length can be split. In the row of two points 24 = 2 x 6 + 2 x 6, and in the row of
  // five 9 = 5 + 4.
  const std::vector<Case> cases = {
      // no stresses, strains: 3 + 8 + 3 + 12 + 1 words
      {3, 27, {999, 1000, 1000, 1000},
       {"PlasticStrain(mid)", "PlasticStrain(inner)", "PlasticStrain(outer)", "Mx", "My", "Mxy", "Qx", "Qy",
        "Nx", "Ny", "Nxy", "Thickness", "Element dep. var(1)", "Element dep. var(2)", "Strain(inner)",
        "Strain(outer)", "Internal energy"}},
      {3, 33, {1000, 1000, 999, 999},
       {"Stress(mid)", "PlasticStrain(mid)", "Stress(inner)", "PlasticStrain(inner)", "Stress(outer)",
        "PlasticStrain(outer)", "Strain(inner)", "Strain(outer)"}},
      {0, 8, {999, 999, 1000, 999}, resultants},
      {3, 0, {999, 999, 999, 999}, {}},
      {2, 24, {1000, 999, 999, 999}, {"GP0_Stress", "GP1_Stress", "GP0_Strain", "GP1_Strain"}},
      {-10005, 9, {999, 1000, 999, 1000},
       {"GP0_PlasticStrain", "GP1_PlasticStrain", "GP2_PlasticStrain", "GP3_PlasticStrain",
        "GP4_PlasticStrain", "Thickness", "Element dep. var(1)", "Element dep. var(2)", "Internal energy"}},
  };
  for (const auto& c : cases) {
    Header h = flagsOn();
    h.NEL4 = 2;
    h.MAXINT = c.maxint;
    h.NV2D = c.nv2d;
    h.IOSHL = c.ioshl;
    const auto l = d3plot::shellLayout(h);
    EXPECT_EQ(l.wordsPerElement, c.nv2d) << c.nv2d;
    EXPECT_EQ(names(l), c.names) << c.nv2d;
  }
}

// 102 words match 3 points of 7 + 19 words, the 12 single values and two strain tensors. Such a
// record is consistent, yet it is refused because of NEIPS.
TEST(ElementLayout, ShellRefusals) {
  Header h = flagsOn();
  h.NEL4 = 2;
  h.MAXINT = -10003;
  h.NV2D = 102;
  h.NEIPS = 19;
  EXPECT_EQ(errorOf([&] { d3plot::shellLayout(h); }),
            std::string("d3plot::StateParser::parseElementNEL4Data_: header containes NEIPS data. This is currently "
                        "not supported. Contact ") +
                vexmora::config::supportAddress +
                " for further information. Shell history variables (NEIPS = 19) are not supported");

  struct Case {
    std::int64_t maxint, nv2d;
    std::array<std::int64_t, 4> ioshl;
    std::string expected;
  };
  // More than one word left after the known parts is taken as strains. In the second row 13 - 12
  // leaves a single word, so none are assumed. In the third 59 - 47 leaves 12, and five numbered
  // points then ask for 5 x 6 = 30 strain words: 47 + 30 = 77.
  const std::vector<Case> cases = {
      // three surfaces stored in fewer words than read
      {3, 21, {1000, 1000, 1000, 1000},
       "shell results take 33 words per element, but the record of one shell holds 21 words (NV2D = "},
      // three surfaces without stresses for shells (flags 999), one word more than written
      {3, 13, {999, 999, 1000, 1000},
       "shell results take 12 words per element, but the record of one shell holds 13 words (NV2D = "},
      // five points with strains: two tensors stored (59 words), five read
      {5, 59, {1000, 1000, 1000, 1000},
       "shell results take 77 words per element, but the record of one shell holds 59 words (NV2D = "},
      // numbered points without the four words of IOSHL[3], one word short
      {5, 42, {1000, 1000, 1000, 999},
       "shell results take 43 words per element, but the record of one shell holds 42 words (NV2D = "},
  };
  h.NEIPS = 0;
  // The header is shared by the cases, so a row sets each field it depends on; NEIPS is cleared
  // before, or its refusal would hide the length message.
  for (const auto& c : cases) {
    h.MAXINT = c.maxint;
    h.NV2D = c.nv2d;
    h.IOSHL = c.ioshl;
    EXPECT_THAT(errorOf([&] { d3plot::shellLayout(h); }),
                AllOf(HasSubstr("d3plot::StateParser::parseElementNEL4Data_:"), HasSubstr(c.expected),
                      HasSubstr("MAXINT = " + std::to_string(c.maxint))))
        << c.maxint << " " << c.nv2d;
  }
  // a point count far beyond the record is refused before anything is sized by it
  h.IOSHL = {1000, 1000, 1000, 1000};
  // The check has to compare the point count with NV2D before a list is built, as 2000000000
  // points would otherwise mean as many entries.
  h.MAXINT = 2000000000;
  h.NV2D = 40;
  EXPECT_THAT(errorOf([&] { d3plot::shellLayout(h); }),
              HasSubstr("MAXINT = 2000000000 gives 2000000000 integration points of 7 words per shell, more than "
                        "the 40 words of a shell record (NV2D = 40"));
  // points that write no word leave MAXINT unused, however large
  h.IOSHL = {999, 999, 1000, 1000};
  // MAXINT still holds the huge count. With 0 words per point it is not multiplied into anything,
  // and the 8 resultants and 4 single values fill the 12 words.
  h.NV2D = 12;
  const d3plot::ElementBlockLayout none = d3plot::shellLayout(h);
  EXPECT_EQ(none.wordsPerElement, 12);
  EXPECT_EQ(none.quantities.size(), 12u);
}

// The order of the layouts is the order of the blocks in a state, so a reader can walk them one
// after another.
TEST(ElementLayout, ClassesInFileOrderAndSphRefusedLast) {
  Header h = flagsOn();
  EXPECT_TRUE(d3plot::elementLayouts(h).empty());
  h.NEL8 = 1, h.NV3D = 7;
  // MAXINT serves thick shells and shells together; 3 suits both.
  h.NELT = 2, h.MAXINT = 3, h.NV3DT = 22;
  h.NEL2 = 3, h.NV1D = 6;
  h.NEL4 = 4, h.NV2D = 33;
  const auto layouts = d3plot::elementLayouts(h);
  ASSERT_EQ(layouts.size(), 4u);
  EXPECT_EQ(layouts[0].elementClass, "solids");
  EXPECT_EQ(layouts[1].elementClass, "thick shells");
  EXPECT_EQ(layouts[2].elementClass, "beams");
  EXPECT_EQ(layouts[3].elementClass, "shells");
  // Count times record length, summed over the classes: 7 + 44 + 18 + 132 = 201 words.
  EXPECT_EQ(d3plot::elementSectionWords(layouts), 1 * 7 + 2 * 22 + 3 * 6 + 4 * 33);

  h.NMSPH = 25;
  EXPECT_EQ(
      errorOf([&] { d3plot::elementLayouts(h); }),
      std::string(
          "d3plot::StateParser::parseElementData_:\n NMSPH data found. However, processing this data is "
          "not supported yet.\n Contact ") +
          vexmora::config::supportAddress +
          " for further support. SPH particles (NMSPH = 25) are not supported");
  // NMSPH is still 25, so the header now has two faults; the beam message shows that the SPH check
  // runs after the classes.
  h.NV1D = 7;  // a class error comes first
  EXPECT_THAT(errorOf([&] { d3plot::elementLayouts(h); }), HasSubstr("Could not compute the no. of Gaussian points"));
}

}  // namespace
