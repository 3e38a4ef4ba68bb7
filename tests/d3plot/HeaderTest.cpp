/*
 * Pins down how a d3plot::Header stores its control words and what the free functions in namespace
 * d3plot derive from them. Tests set a few raw fields by hand and compare the derived number, flag
 * or exact error text, often from a table of cases on both sides of a threshold. Fields and free
 * functions share names: h.NEL8 is the stored word, d3plot::NEL8(h) its interpretation. The dump
 * tests stream a whole header and fix the text and order of the output. Tests that expect a real
 * date hold a UtcZone, because the rendering depends on the time zone of the process.
 */
#include "d3plot/Header.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "ScratchFiles.h"

namespace {

using d3plot::Header;
using testing::HasSubstr;

using scratch::errorOf;

// Runs `f` with the time zone set to UTC.
class UtcZone {
 public:
  // The zone is changed for the whole process through the environment, and tzset makes the C
  // library pick the change up. The object therefore has to live as long as dates are being
  // rendered.
  UtcZone() {
    const char* old = std::getenv("TZ");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // once the variable is changed.
    if (old) old_ = old, hadOld_ = true;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Puts back the earlier value, or removes the variable if there was none, so that later tests in
  // the same process see the zone they started with.
  ~UtcZone() {
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from one set to an empty string; old_ is empty in both cases, but only the
  // first may be undone with unsetenv.
  bool hadOld_ = false;
};

// The title takes ten words, so its byte length follows the word size: 10 * 4 = 40 and 10 * 8 =
// 80.
TEST(Header, ConstructionSizesTitleAndZeroesWords) {
  Header h4(4), h8(8);
  EXPECT_EQ(h4.title.size(), 40u);
  EXPECT_EQ(h8.title.size(), 80u);
  EXPECT_EQ(h4.releaseNumber.size(), 4u);
  EXPECT_EQ(h8.NDIM, 0);
  EXPECT_EQ(h8.EXTRA, 0);
  EXPECT_EQ(h8.WORDS[5], 0);
}

TEST(Header, SetWordMapsEveryIndexToItsControlWord) {
  Header h(4);
  // Each word gets ten times its index, so an expected value names the index it came from: 230 in
  // NEL8 means word 23. The arrays take consecutive indices, IOSHL 43 to 46 and WORDS 58 to 63.
  for (std::int64_t i = 15; i <= 63; ++i) h.setWord(i, i * 10);
  EXPECT_EQ(h.NDIM, 150);
  EXPECT_EQ(h.NUMNP, 160);
  EXPECT_EQ(h.NEL8, 230);
  EXPECT_EQ(h.MAXINT, 360);
  EXPECT_EQ(h.NV3DT, 420);
  EXPECT_EQ(h.IOSHL[0], 430);
  EXPECT_EQ(h.IOSHL[3], 460);
  EXPECT_EQ(h.IALEMAT, 470);
  EXPECT_EQ(h.NCFDV1, 480);
  EXPECT_EQ(h.NPEFG, 540);
  EXPECT_EQ(h.IDTDT, 560);
  EXPECT_EQ(h.EXTRA, 570);
  EXPECT_EQ(h.WORDS[0], 580);
  EXPECT_EQ(h.WORDS[5], 630);
  // 15 and 63 are the ends of the accepted range; the words before 15 are not reachable through
  // setWord.
  EXPECT_THROW(h.setWord(14, 1), std::out_of_range);
  EXPECT_THROW(h.setWord(64, 1), std::out_of_range);
}

TEST(HeaderDerived, ElementCountsAndDimension) {
  Header h(4);
  h.NEL8 = -12;
  EXPECT_EQ(d3plot::NEL8(h), 12);
  h.NEL8 = 7;
  EXPECT_EQ(d3plot::NEL8(h), 7);
  // The derived count is the absolute value, and the smallest 64-bit integer has no positive
  // counterpart, so it must be refused rather than negated.
  h.NEL8 = INT64_MIN;
  EXPECT_EQ(errorOf([&] { d3plot::NEL8(h); }), "d3plot::NEL8: control words out of range");

  struct Case {
    std::int64_t NDIM, dim;
    bool mattyp;
  };
  // Only 2 gives two dimensions; the other listed values all give 3. The MATTYP flag is set for 5
  // and 7 but not for 6, so it can't be written as a simple "5 or more".
  for (auto c : {Case{2, 2, false}, Case{3, 3, false}, Case{4, 3, false}, Case{5, 3, true}, Case{7, 3, true},
                 Case{6, 3, false}}) {
    h.NDIM = c.NDIM;
    EXPECT_EQ(d3plot::dim(h), c.dim) << "NDIM " << c.NDIM;
    EXPECT_EQ(d3plot::MATTYP(h), c.mattyp) << "NDIM " << c.NDIM;
  }
}

TEST(HeaderDerived, DeletionOptionAndIntegrationPoints) {
  struct Case {
    std::int64_t raw, mdlopt, maxint;
  };
  // The sign and size of the raw word carry the option. From 0 up it is 0 and the count is the
  // word itself; from -1 to -10000 it is 1 and the count is the absolute value; below that it is 2
  // and 10000 is taken off, so -10003 gives 3. The last case requires adding 10000 before
  // negating, as negating INT64_MIN first would overflow.
  for (auto c : {Case{5, 0, 5}, Case{0, 0, 0}, Case{-3, 1, 3}, Case{-10000, 1, 10000}, Case{-10001, 2, 1},
                 Case{-10003, 2, 3}, Case{INT64_MIN, 2, INT64_MAX - 9999}}) {
    Header h(4);
    h.MAXINT = c.raw;
    EXPECT_EQ(d3plot::MDLOPT(h), c.mdlopt) << "MAXINT " << c.raw;
    EXPECT_EQ(d3plot::MAXINT(h), c.maxint) << "MAXINT " << c.raw;
  }
}

TEST(HeaderDerived, MultiSolverFlagNeedsExactValue) {
  Header h(4);
  h.NCFDV1 = 67108864;
  EXPECT_TRUE(d3plot::hasMultiSolverData(h));
  // One more bit set makes the flag false, so the word is compared as a whole and not tested with
  // a mask.
  h.NCFDV1 = 67108864 | 1;
  EXPECT_FALSE(d3plot::hasMultiSolverData(h));
  h.NCFDV1 = 0;
  EXPECT_FALSE(d3plot::hasMultiSolverData(h));
}

TEST(HeaderDerived, OutputFlags999CountOnlyForIOSOL) {
  Header h(4);
  // The same stored words are read by two rules: IOSHL accepts 1000 alone, while IOSOL looks at
  // the first two words and accepts 999 as well as 1000. A plain 1 counts for neither.
  h.IOSHL = {999, 1000, 999, 1};
  EXPECT_FALSE(d3plot::IOSHL(h, 0));
  EXPECT_TRUE(d3plot::IOSHL(h, 1));
  EXPECT_FALSE(d3plot::IOSHL(h, 2));
  EXPECT_FALSE(d3plot::IOSHL(h, 3));
  EXPECT_TRUE(d3plot::IOSOL(h, 0));
  EXPECT_TRUE(d3plot::IOSOL(h, 1));
  h.IOSHL = {1, 0, 0, 0};
  EXPECT_FALSE(d3plot::IOSOL(h, 0));
  EXPECT_FALSE(d3plot::IOSOL(h, 1));
  // IOSOL takes index 0 or 1 and reports others with its own message, whereas IOSHL takes 0 to 3
  // and throws out_of_range.
  EXPECT_EQ(errorOf([&] { d3plot::IOSOL(h, -1); }), "d3plot::IOSOL: No IOSOL for integer '-1'.");
  EXPECT_EQ(errorOf([&] { d3plot::IOSOL(h, 2); }), "d3plot::IOSOL: No IOSOL for integer '2'.");
  EXPECT_THROW(d3plot::IOSHL(h, 4), std::out_of_range);
  EXPECT_THROW(d3plot::IOSHL(h, -1), std::out_of_range);
}

TEST(HeaderDerived, NV3DFallsBackToPerPointWords) {
  // x = NEIPH + 6 [IOSHL0 is 999/1000] + [IOSHL1 is 999/1000]
  struct Case {
    std::int64_t neiph, ioshl0, ioshl1, nv3d, expected;
  };
  // The word is kept when it is at least 8x, otherwise x is returned. With NEIPH 0 and both flags
  // set x is 7, so 56 stays 56 but 55 becomes 7. With NEIPH 25 x is 32, and since 32 is below 256
  // the result is x, which happens to equal the word.
  for (auto c : {Case{0, 999, 1000, 56, 56}, Case{0, 999, 1000, 55, 7}, Case{1, 1000, 1000, 64, 64},
                 Case{1, 1000, 1000, 63, 8}, Case{25, 1000, 1000, 32, 32}, Case{0, 0, 0, 0, 0},
                 Case{0, 0, 0, -1, 0}}) {
    Header h(4);
    h.NEIPH = c.neiph;
    h.IOSHL = {c.ioshl0, c.ioshl1, 0, 0};
    h.NV3D = c.nv3d;
    EXPECT_EQ(d3plot::NV3D(h), c.expected) << "NEIPH " << c.neiph << " NV3D " << c.nv3d;
  }
  Header h(8);
  // Here x itself still fits in 64 bits but 8x does not, so the comparison has to detect the
  // overflow.
  h.NEIPH = INT64_MAX / 4;
  EXPECT_EQ(errorOf([&] { d3plot::NV3D(h); }), "d3plot::NV3D: control words out of range");
}

TEST(HeaderDerived, StrainFlagOfShellsAndThickShells) {
  // MAXINT 3, k = 6 + 1 + NEIPS 0 = 7 -> 21 words through the thickness.
  Header h(4);
  // The raw value -10003 decodes to 3 integration points, so this also shows that the strain rule
  // uses the derived MAXINT and not the stored word.
  h.MAXINT = -10003;
  h.IOSHL = {1000, 1000, 1000, 1000};
  // Strain output is assumed when more than one word is left over. 34 - 33 leaves 1 and gives 0;
  // 35 - 33 leaves 2 and gives 1. Thick shells subtract only the 21, hence the step from 22 to 23.
  h.NV2D = 21 + 8 + 4 + 1;  // nothing left over besides one word
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::Shells{}), 0);
  h.NV2D = 21 + 8 + 4 + 2;
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::Shells{}), 1);
  h.NV3DT = 22;
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::ThickShells{}), 0);
  h.NV3DT = 23;
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::ThickShells{}), 1);

  // Flags of 999 are not counted: k = NEIPS alone.
  h.IOSHL = {999, 999, 999, 999};
  // Now 3 points * 1 word = 3. Thick shells have 5 - 3 = 2 left and report strain; shells have 4 -
  // 3 = 1 left and do not, as the extra 8 and 4 words no longer count either.
  h.NEIPS = 1;
  h.NV3DT = 5;
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::ThickShells{}), 1);
  h.NV2D = 4;
  EXPECT_EQ(d3plot::ISTRN(h, d3plot::Shells{}), 0);

  // From 100 up the leftover rule is not applied at all and both element kinds fail with the same
  // text; 99 is the last value that is still computed.
  h.IDTDT = 100;
  const std::string text =
      "d3plot::ISTRN: IDTDT >= 100. No rule for computing ISTRN. Shell strain outputs set by "
      "IDTDT (IDTDT = 100) are not supported";
  EXPECT_EQ(errorOf([&] { d3plot::ISTRN(h, d3plot::Shells{}); }), text);
  EXPECT_EQ(errorOf([&] { d3plot::ISTRN(h, d3plot::ThickShells{}); }), text);
  h.IDTDT = 99;
  EXPECT_NO_THROW(d3plot::ISTRN(h, d3plot::Shells{}));
}

TEST(HeaderDerived, RigidWalls) {
  struct Case {
    std::int64_t nglbv, nummat4;
    std::string result;  // number, or the error text
  };
  // The count is (NGLBV - 6) / 7 minus the number of materials. 34 with 4 materials gives 28 / 7 -
  // 4 = 0. At 6 or below the answer is 0 before materials are looked at, otherwise the 99 in the
  // first row would make it negative.
  const Case cases[] = {
      {6, 99, "0"},
      {-5, 0, "0"},
      {13, 0, "1"},
      {34, 4, "0"},
      {7, 0, "d3plot::NUMRBS: inconsistent NGLBV input '(7 - 6)/7' is not an integer"},
      {14, 0, "d3plot::NUMRBS: inconsistent NGLBV input '(14 - 6)/7' is not an integer"},
      {13, 2,
       "d3plot::NUMRBS: Cannot determine no. of rigid walls. Inconsistent negative value obtained (=-1)"},
  };
  for (const auto& c : cases) {
    Header h(4);
    h.NGLBV = c.nglbv;
    h.NUMMAT4 = c.nummat4;
    std::string got;
    // Numbers and error texts are folded into one string so that a single table covers both
    // outcomes; an exception of another type is not caught and fails the test.
    try {
      got = std::to_string(d3plot::NUMRBS(h));
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << "NGLBV " << c.nglbv;
  }
  Header h(4);
  // 70 / 7 = 10, less 2 + 3 + 4 materials, leaves 1: the material counts of several element kinds
  // are summed.
  h.NGLBV = 6 + 7 * 10;
  h.NUMMAT8 = 2;
  h.NUMMAT2 = 3;
  h.NUMMATT = 4;
  EXPECT_EQ(d3plot::NUMRBS(h), 1);
}

// The parts a title list may name: NMMAT, or the materials of the element
// kinds where they are more.
TEST(HeaderDerived, DeclaredParts) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Negative counts are taken as 0, so -5 and 3 give 3 rather than -2. The last row would overflow
  // if added plainly; the sum has to stop at the largest 64-bit value.
  const struct {
    std::int64_t nmmat, nummat8, nummat2, nummat4, nummatt, parts;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},     {4, 2, 0, 2, 0, 4},   {2, 1, 1, 1, 1, 4},
      {7, 1, 1, 1, 1, 7},     {0, -5, 3, 0, 0, 3},  {-1, 0, 0, 0, 0, 0},
      {0, kMax, 1, kMax, 0, kMax},
  };
  for (const auto& c : cases) {
    Header h(8);
    h.NMMAT = c.nmmat;
    h.NUMMAT8 = c.nummat8;
    h.NUMMAT2 = c.nummat2;
    h.NUMMAT4 = c.nummat4;
    h.NUMMATT = c.nummatt;
    EXPECT_EQ(d3plot::declaredParts(h), c.parts)
        << c.nmmat << " " << c.nummat8 << " " << c.nummat2 << " " << c.nummat4 << " " << c.nummatt;
  }
}

TEST(HeaderDerived, NEIPBRefusesExtraData) {
  Header h(4);
  d3plot::ExtraHeader extra;
  EXPECT_EQ(d3plot::NEIPB(h), 0);
  extra.values[3] = 10;  // NEIPB
  // The EXTRA word decides whether the extra header is considered: while it is 0, the 10 stored
  // there is ignored.
  EXPECT_EQ(d3plot::NEIPB(h, &extra), 0);
  h.EXTRA = 64;
  const std::string text = std::string(
                               "d3plot::NEIPB: Header contains EXTRA data. This is not yet supported. "
                               "Contact ") +
                           vexmora::config::supportAddress + " for further information.";
  EXPECT_EQ(errorOf([&] { d3plot::NEIPB(h, &extra); }),
            text + " Beam history variables (NEIPB = 10) are not supported");
  // Without beam history variables the message names the EXTRA word instead, and passing no extra
  // header gives the same text.
  extra.values[3] = 0;
  EXPECT_EQ(errorOf([&] { d3plot::NEIPB(h, &extra); }),
            text + " Beams with extra control words (EXTRA = 64) are not supported");
  EXPECT_EQ(errorOf([&] { d3plot::NEIPB(h); }),
            text + " Beams with extra control words (EXTRA = 64) are not supported");
}

TEST(HeaderDerived, PrecisionAndReleaseNumber) {
  EXPECT_EQ(d3plot::precision(Header(4)), "single precision");
  EXPECT_EQ(d3plot::precision(Header(8)), "double precision");
  EXPECT_EQ(d3plot::precision(Header(6)), "UNKNOWN precision");

  Header h(8);
  // The length is given explicitly because a NUL inside the literal would otherwise end the
  // string. The reader drops the leading blank and cuts at the first NUL.
  h.releaseNumber = std::string(" R14", 4);
  EXPECT_EQ(d3plot::releaseNumber(h), "R14");
  h.releaseNumber = std::string("R9\0x", 4);
  EXPECT_EQ(d3plot::releaseNumber(h), "R9");
}

TEST(HeaderDerived, CreationDateInCtimeForm) {
  UtcZone utc;
  Header h(4);
  // The expected text has the ctime layout, with the day padded to two columns, but without the
  // newline that ctime appends.
  h.runtime = 0;
  EXPECT_EQ(d3plot::creationDate(h), "Thu Jan  1 00:00:00 1970");
  h.runtime = 1599470976;
  EXPECT_EQ(d3plot::creationDate(h), "Mon Sep  7 09:29:36 2020");
}

TEST(HeaderDerived, UnrenderableRunTimeGivesPlaceholder) {
  Header h(8);
  // No calendar date can be formed from this value. The raw number is reported instead, and the
  // stream must stay usable so that the lines after the date are still written.
  h.runtime = INT64_MAX;
  EXPECT_EQ(d3plot::creationDate(h), "UNKNOWN date (runtime 9223372036854775807)");
  std::ostringstream os;
  os << h;
  EXPECT_TRUE(os.good());
  EXPECT_THAT(os.str(), HasSubstr("runtime: UNKNOWN date (runtime 9223372036854775807)\nINUM: 0\n"));
}

TEST(HeaderDump, WritesEveryControlWordInOrder) {
  UtcZone utc;
  Header h(4);
  // The 12 bytes include a NUL after "a title"; the dump must stop there. The resize brings the
  // title back to its full 40 bytes.
  h.title = std::string("a title\0junk", 12);
  h.title.resize(40, '\0');
  h.runtime = 0;
  h.INUM = 1;
  h.sourceVersion = -971122755;
  h.releaseNumber = "R920";
  h.version = 960.0;
  for (std::int64_t i = 15; i <= 63; ++i) h.setWord(i, i);
  // Set after the loop to show that the dump prints the stored -12 and not the derived 12.
  h.NEL8 = -12;
  std::ostringstream os;
  os << h;
  EXPECT_EQ(os.str(),
            "**\n"
            "**   D 3 P L O T -- H E A D E R   (single precision)\n"
            "**\n"
            "title: a title\n"
            "runtime: Thu Jan  1 00:00:00 1970\n"
            "INUM: 1\n"
            "sourceVersion: -971122755\n"
            "releaseNumber: R920\n"
            "version: 960\n"
            "NDIM: 15\nNUMNP: 16\nICODE: 17\nNGLBV: 18\nIT: 19\nIU: 20\nIV: 21\nIA: 22\nNEL8: -12\n"
            "NUMMAT8: 24\nNUMDS: 25\nNUMST: 26\nNV3D: 27\nNEL2: 28\nNUMMAT2: 29\nNV1D: 30\nNEL4: 31\n"
            "NUMMAT4: 32\nNV2D: 33\nNEIPH: 34\nNEIPS: 35\nMAXINT: 36\nNMSPH: 37\nNGPSPH: 38\nNARBS: 39\n"
            "NELT: 40\nNUMMATT: 41\nNV3DT: 42\n"
            "IOSHL: 43 44 45 46 \n"
            "IALEMAT: 47\nNCFDV1: 48\nNCFDV2: 49\nNADAPT: 50\nNMMAT: 51\nNUMFLUID: 52\nINN: 53\nNPEFG: 54\n"
            "NEL48: 55\nIDTDT: 56\nEXTRA: 57\n"
            "WORDS: 58 59 60 61 62 63 \n");
}

TEST(HeaderDump, ExtraHeaderPrintNamesAndUnusedWords) {
  d3plot::ExtraHeader e;
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(e.values[i], 0);
  // Each value is its index plus 100, so a printed number identifies its slot. The named words end
  // at index 17, and UNUSED[n] is therefore index 18 + n, up to UNUSED[45] at index 63.
  for (std::size_t i = 0; i < 64; ++i) e.values[i] = static_cast<std::int64_t>(i) + 100;
  EXPECT_EQ(e.NT3D(), 101);
  EXPECT_EQ(e.KINENG(), 117);
  std::ostringstream os;
  os << e;
  const std::string s = os.str();
  EXPECT_EQ(s.substr(0, 32), "NEL20     : 100\nNT3D      : 101\n");
  EXPECT_THAT(s, HasSubstr("\nKINENG    : 117\nUNUSED[ 0]: 118\nUNUSED[ 1]: 119\n"));
  EXPECT_THAT(s, HasSubstr("\nUNUSED[ 9]: 127\nUNUSED[10]: 128\n"));
  EXPECT_EQ(s.substr(s.size() - 17), "\nUNUSED[45]: 163\n");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 64);
}

}  // namespace
