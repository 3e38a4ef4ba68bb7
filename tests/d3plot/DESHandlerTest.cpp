/*
 * Checks how the discrete-element header data is decoded from a stream. DESHandler first judges
 * the NPEFG flag and the word size, then reads a block count and, for each block, its counts, type
 * words and names. Each type word becomes a DESVariable, which splits it into decimal digit
 * groups. Most tests compose the words in a string, with putBlock for whole blocks, and look at
 * the decoded values, the stream position or the error text. The printed dump and truncated or
 * absurd input are covered as well.
 */
#include "d3plot/DESHandler.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "WordBuffer.h"

using d3plot::Word4;
using d3plot::Word8;
using testing::HasSubstr;
using wordbuf::putInts;
using wordbuf::putName;

namespace {

template <class W>
class DESHandlerWords : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(DESHandlerWords, WordTypes);

// One control block: the counts, then type words and names of `n` variables.
template <class W>
void putBlock(std::string& out, std::int64_t version, std::initializer_list<std::int64_t> counts,
              std::initializer_list<std::int64_t> types, std::initializer_list<std::string> names) {
  // Version 1 takes eight counts. For version 2 the caller passes nine, and the seven zeros below
  // bring the block to 16 words.
  putInts<W>(out, counts);
  if (version == 2) putInts<W>(out, {0, 0, 0, 0, 0, 0, 0});  // words 9 to 15 (BDID is in counts)
  putInts<W>(out, types);
  // Each name character takes a word of its own, so a variable costs 1 + 8 = 9 words with its type
  // word.
  for (const auto& n : names) putName<W>(out, n);
}

// Message of the exception thrown while constructing a handler from the given words.
std::string errorOf(std::int64_t wordSize, std::int64_t npefg, const std::string& data) {
  std::istringstream in(data);
  return scratch::errorOf([&] { DESHandler(wordSize, npefg, in); });
}

}  // namespace

// NPEFG is split by decimal position: millions give the version, the next three digits the
// subversion, the last three the gas count. So 2003000 gives 2, 3 and 0.
TEST(DESHandler, DecodesNPEFG) {
  struct Case {
    std::int64_t npefg, version, subver;
  } cases[] = {{1000000, 1, 0}, {2003000, 2, 3}, {1999000, 1, 999}};
  for (const auto& c : cases) {
    std::string data;
    // A block count of zero is the shortest valid header data.
    putInts<Word4>(data, {0});
    std::istringstream in(data);
    DESHandler h(4, c.npefg, in);
    EXPECT_EQ(h.NPEFG(), c.npefg);
    EXPECT_EQ(h.VERSION(), c.version) << c.npefg;
    EXPECT_EQ(h.SUBVER(), c.subver) << c.npefg;
    EXPECT_EQ(h.NPARTGAS(), 0);
  }
}

// Cases with two faults fix the order of the checks: 3000001 reports the version and not the
// airbags, and word size 6 with 1000001 reports the airbags and not the word size.
TEST(DESHandler, RejectsUnsupportedHeadersInOrder) {
  const auto version = [](std::int64_t npefg) {
    return " Discrete-element particles of header versions other than 1 and 2 (NPEFG = " +
           std::to_string(npefg) + ") are not supported";
  };
  const std::string airbags = " Airbag particle gases (NPEFG = 1000001) are not supported";
  std::string empty;
  putInts<Word8>(empty, {0});
  struct Case {
    std::int64_t wordSize, npefg;
    std::string text;
  } cases[] = {
      {8, 3000000, "DESHandler::DESHandler:version '3' not supported!" + version(3000000)},
      {8, 999999, "DESHandler::DESHandler:version '0' not supported!" + version(999999)},
      {8, -1000000, "DESHandler::DESHandler:version '-1' not supported!" + version(-1000000)},
      {8, 0, "DESHandler::DESHandler:version '0' not supported!" + version(0)},
      {8, 1000001, "DESHandler::DESHandler::airbags are not supported currently!" + airbags},
      {8, 3000001, "DESHandler::DESHandler:version '3' not supported!" + version(3000001)},
      {6, 1000000, "DESHandler::DESHandler::invalid word size!"},
      {6, 1000001, "DESHandler::DESHandler::airbags are not supported currently!" + airbags},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.wordSize, c.npefg, empty), c.text) << c.npefg;
}

TYPED_TEST(DESHandlerWords, NoControlBlockTakesOneWord) {
  std::string data;
  putInts<TypeParam>(data, {0, 77});
  std::istringstream in(data);
  DESHandler h(TypeParam::size, 1000000, in);
  EXPECT_EQ(h.wordSize(), TypeParam::size);
  EXPECT_EQ(h.sizeNPEFG(), 1);
  EXPECT_EQ(h.numControlBlocks(), 0u);
  // The 77 must stay unread, so the stream stands right after the count word.
  EXPECT_EQ(in.tellg(), TypeParam::size);
  EXPECT_THROW(h.controlBlock(0), std::out_of_range);
  std::ostringstream dump;
  dump << h;
  EXPECT_THAT(dump.str(), HasSubstr("NDEDB   :        0\n"));
  EXPECT_THAT(dump.str(), testing::Not(HasSubstr("CONTROL BLOCK")));
}

// The ten variables are NGPV + NGEV + NSPV + NSEV = 2 + 5 + 0 + 3. Together with the block count
// and eight counts, the data takes 1 + 8 + 9 * 10 = 99 words.
TYPED_TEST(DESHandlerWords, ReadsVersion1Block) {
  using W = TypeParam;
  std::string data;
  putInts<W>(data, {1});
  putBlock<W>(data, 1, {1, 4, 0, 3, 2, 5, 0, 3}, {1, 1, 1, 1, 2, 2, 2, 12, 2, 2},
              {"NDEGP1  ", "NODE    ", "PART    ", "RAD     ", "MASS    ", "INERTIA ", "A       ", "VEL     ",
               "B       ", "C       "});
  // A word that follows the header data must stay unread.
  putInts<W>(data, {-1});
  std::istringstream in(data);
  DESHandler h(W::size, 1000000, in);
  ASSERT_EQ(h.numControlBlocks(), 1u);
  EXPECT_EQ(h.sizeNPEFG(), 1 + 8 + 9 * 10);
  // The stream position must agree with the reported size, since the caller's stream is left at
  // the next section.
  EXPECT_EQ(in.tellg(), (1 + 8 + 9 * 10) * W::size);
  const DESControlBlock& b = h.controlBlock(0);
  EXPECT_EQ(b.NDEGP, 1);
  EXPECT_EQ(b.NDEGE, 4);
  EXPECT_EQ(b.NDESP, 0);
  EXPECT_EQ(b.NDESE, 3);
  EXPECT_EQ(b.NGPV, 2);
  EXPECT_EQ(b.NGEV, 5);
  EXPECT_EQ(b.NSPV, 0);
  EXPECT_EQ(b.NSEV, 3);
  // Version 1 has no BDID word, so the field keeps -1.
  EXPECT_EQ(b.BDID, -1);
  ASSERT_EQ(b.variables.size(), 10u);
  EXPECT_EQ(b.variables[3].name(), "RAD_____");
  EXPECT_EQ(b.variables[7].name(), "VEL_____");
  // Type word 12: the units digit 2 gives REAL, the tens digit 1 gives GLOBAL_VECTOR.
  EXPECT_EQ(b.variables[7].F(), DESFlag_F::REAL);
  EXPECT_EQ(b.variables[7].T(), DESFlag_T::GLOBAL_VECTOR);
  EXPECT_EQ(b.variables[0].F(), DESFlag_F::INTEGER);
}

// The second block is found only if the first is measured correctly: 16 words of counts plus 9 for
// each of its two variables. The second lists no variables and ends after its 16 words.
TYPED_TEST(DESHandlerWords, ReadsVersion2BlocksInOrder) {
  using W = TypeParam;
  std::string data;
  putInts<W>(data, {2});
  putBlock<W>(data, 2, {1, 2, 0, 2, 1, 0, 0, 1, 42}, {1, 2}, {"X       ", "Y       "});
  putBlock<W>(data, 2, {1, 0, 0, 0, 0, 0, 0, 0, 43}, {}, {});
  std::istringstream in(data);
  DESHandler h(W::size, 2000000, in);
  ASSERT_EQ(h.numControlBlocks(), 2u);
  EXPECT_EQ(h.sizeNPEFG(), 1 + (16 + 9 * 2) + 16);
  EXPECT_EQ(h.controlBlock(0).BDID, 42);
  EXPECT_EQ(h.controlBlock(1).BDID, 43);
  EXPECT_EQ(h.controlBlock(0).variables[1].name(), "Y_______");
  EXPECT_TRUE(h.controlBlock(1).variables.empty());
}

// With 4-byte words every count is one 32-bit signed word: a negative
// neighbour must neither change the value nor be taken as a high half.
TEST(DESHandler, FourByteCountsAreSignExtendedSingleWords) {
  std::string data;
  putInts<Word4>(data, {1});
  // Negative values are accepted for NDEGP and NDESP. The zeros next to them would show a borrowed
  // sign or a joined pair of words.
  putBlock<Word4>(data, 1, {-7, 0, -1, 0, 0, 0, 0, 0}, {}, {});
  std::istringstream in(data);
  DESHandler h(4, 1000000, in);
  EXPECT_EQ(h.controlBlock(0).NDEGP, -7);
  EXPECT_EQ(h.controlBlock(0).NDEGE, 0);
  EXPECT_EQ(h.controlBlock(0).NDESP, -1);
}

// A name character is the low-order byte of its word; the rest of the word is ignored.
TEST(DESHandler, NameTakesLowOrderByteOfEachWord) {
  std::string data;
  putInts<Word8>(data, {1});
  // Eight counts with NSEV = 1, then the type word 2 of that single variable.
  putInts<Word8>(data, {1, 0, 0, 0, 0, 0, 0, 1, 2});
  // The other bytes are filled on purpose: reading the second-lowest byte would give "A" for each
  // character, and the top byte is not zero either. The blank still turns into an underscore.
  for (char c : std::string("AB CDEFG")) putInts<Word8>(data, {0x7700000000004100 | static_cast<unsigned char>(c)});
  std::istringstream in(data);
  DESHandler h(8, 1000000, in);
  EXPECT_EQ(h.controlBlock(0).variables.at(0).name(), "AB_CDEFG");
}

// From the right, one digit each goes to F, T and C, three to GGG and the rest to UNUSED: 1234567
// gives 7, 6, 5, 234 and 1. Groups beyond the leading digit stay -1, while a zero inside the
// number counts as 0, as C does in 4012. The sign is ignored for the digits but kept in code().
TEST(DESVariable, DecodesTypeWordDigits) {
  struct Case {
    std::int64_t code;
    DESFlag_F F;
    DESFlag_T T;
    std::int64_t C, GGG, UNUSED;
  } cases[] = {
      {2, DESFlag_F::REAL, DESFlag_T::NOT_SET, -1, -1, -1},
      {12, DESFlag_F::REAL, DESFlag_T::GLOBAL_VECTOR, -1, -1, -1},
      {-12, DESFlag_F::REAL, DESFlag_T::GLOBAL_VECTOR, -1, -1, -1},
      {10, static_cast<DESFlag_F>(0), DESFlag_T::GLOBAL_VECTOR, -1, -1, -1},
      {385, DESFlag_F::INTEGER_ARRAY, DESFlag_T::ARRAY_DATA, 3, -1, -1},
      {4012, DESFlag_F::REAL, DESFlag_T::GLOBAL_VECTOR, 0, 4, -1},
      {56012, DESFlag_F::REAL, DESFlag_T::GLOBAL_VECTOR, 0, 56, -1},
      {1234567, DESFlag_F::COMPLEX_ARRAY, static_cast<DESFlag_T>(6), 5, 234, 1},
      {987654321, DESFlag_F::INTEGER, static_cast<DESFlag_T>(2), 3, 654, 987},
  };
  for (const auto& c : cases) {
    DESVariable v(c.code, "N");
    EXPECT_EQ(v.code(), c.code);
    EXPECT_EQ(v.F(), c.F) << c.code;
    EXPECT_EQ(v.T(), c.T) << c.code;
    EXPECT_EQ(v.C(), c.C) << c.code;
    EXPECT_EQ(v.GGG(), c.GGG) << c.code;
    EXPECT_EQ(v.UNUSED(), c.UNUSED) << c.code;
  }
  // The most negative word still decodes (its magnitude needs the unsigned range).
  EXPECT_EQ(DESVariable(INT64_MIN, "N").F(), DESFlag_F::COMBINED);
  // Zero has no digit to decode, so it is refused instead of giving an F of 0.
  EXPECT_THROW(DESVariable(0, "N"), std::out_of_range);
}

TEST(DESFlags, PrintNamesAndUnknown) {
  EXPECT_EQ(to_string(DESFlag_F::COMPLEX_ARRAY), "COMPLEX_ARRAY");
  EXPECT_EQ(to_string(DESFlag_F::NOT_SET), "NOT_SET");
  // Values without a name, such as a digit the enum does not list, print a fixed text instead of
  // throwing.
  EXPECT_EQ(to_string(static_cast<DESFlag_F>(4)), "DESFlag_F::UNKNOWN");
  EXPECT_EQ(to_string(DESFlag_T::LOCAL_TENSOR), "LOCAL_TENSOR");
  EXPECT_EQ(to_string(static_cast<DESFlag_T>(6)), "DESFlag_T::UNKNOWN");
}

// The exception from the variable passes through the handler's constructor unchanged, so no
// handler with a partly read block comes into being.
TEST(DESHandler, TypeWordZeroEndsConstruction) {
  std::string data;
  putInts<Word4>(data, {1});
  putBlock<Word4>(data, 1, {1, 0, 0, 0, 0, 0, 0, 1}, {0}, {"Z       "});
  std::istringstream in(data);
  EXPECT_THROW(DESHandler(4, 1000000, in), std::out_of_range);
}

// Compares the whole text, so column widths count too. The second variable has a T without a name,
// whose longer text runs past its column.
TEST(DESHandler, Dump) {
  std::string data;
  putInts<Word4>(data, {1});
  putBlock<Word4>(data, 2, {1, 4, 0, 3, 0, 0, 0, 2, 9}, {12, 1234567}, {"RAD     ", "ABCDEFGH"});
  std::istringstream in(data);
  DESHandler h(4, 2001000, in);
  std::ostringstream dump;
  dump << h;
  // Both rules are 68 characters wide.
  const std::string eq(68, '='), dash(68, '-');
  EXPECT_EQ(dump.str(), eq + "\nDESHandler <BEGIN>\n" + dash +
                            "\n"
                            "NPEFG   :  2001000\n"
                            "VERSION :        2\n"
                            "NPARTGAS:        0\n"
                            "SUBVER  :        1\n"
                            "NDEDB   :        1\n"
                            "[DES CONTROL BLOCK  0 <BEGIN>]\n"
                            "NDEGP:        1\n"
                            "NDEGE:        4\n"
                            "NDESP:        0\n"
                            "NDESE:        3\n"
                            "NGPV :        0\n"
                            "NGEV :        0\n"
                            "NSPV :        0\n"
                            "NSEV :        2\n"
                            "BDID :        9\n"
                            "RAD_____: F:          REAL, T: GLOBAL_VECTOR, C:-1, GGG: -1, [UNUSED:    -1] | F:12\n"
                            "ABCDEFGH: F: COMPLEX_ARRAY, T:DESFlag_T::UNKNOWN, C: 5, GGG:234, [UNUSED:     1] | "
                            "F:1234567\n"
                            "[DES CONTROL BLOCK  0 <END>]\n" +
                            dash + "\nDESHandler <END>\n" + eq + "\n");
}

// Counts from the file are checked against the bytes present before they
// size anything.
TYPED_TEST(DESHandlerWords, MalformedHeaderDataFailsNamingTheSection) {
  using W = TypeParam;
  // A header of one block with the given counts and nothing after them; fewer than eight counts
  // cut the block short.
  const auto block = [](std::initializer_list<std::int64_t> counts) {
    std::string d;
    putInts<W>(d, {1});
    putInts<W>(d, counts);
    return d;
  };
  std::string truncatedNames = block({1, 0, 0, 0, 1, 0, 0, 0});
  // The type word of the one variable and two of its eight name characters.
  putInts<W>(truncatedNames, {1, 65, 66});
  std::string hugeBlocks;
  // The largest value the word can hold, so that any size computed from it is either beyond the
  // data or beyond 64 bits.
  putInts<W>(hugeBlocks, {W::size == 4 ? INT32_MAX : INT64_MAX});
  std::string negativeBlocks;
  putInts<W>(negativeBlocks, {-1});
  // NGPV = -2 stands beside NGEV = 5 so that the total of 3 looks valid; the counts must therefore
  // be checked one by one, not just by their sum.
  struct Case {
    std::string data;
    const char* text;
  } cases[] = {
      {"", "DESHandler::readBlocks_:File ends inside the DES header data"},
      {negativeBlocks, "DESHandler::readBlocks_:NDEDB = '-1' is negative"},
      {hugeBlocks, "DESHandler::readBlocks_:"},
      {block({1, 0, 0, 0}), "DESHandler::readBlocks_:File ends inside the DES header data"},
      {block({1, 0, 0, 0, 0, 0, 0, -1}), "DESHandler::readBlocks_:NSEV = '-1' is negative"},
      {block({1, 0, 0, 0, -2, 5, 0, 0}), "DESHandler::readBlocks_:NGPV = '-2' is negative"},
      {block({1, 0, 0, 0, 0, 0, 0, W::size == 4 ? INT32_MAX : INT64_MAX / 2}), "DESHandler::readBlocks_:"},
      {truncatedNames, "DESHandler::readBlocks_:File ends inside the DES header data"},
  };
  // The huge counts compare only the function prefix, because the reason given may differ with the
  // word size.
  for (const auto& c : cases) EXPECT_THAT(errorOf(W::size, 1000000, c.data), testing::StartsWith(c.text));
}

// The header parser positions a file stream after the control words; a root
// that ends there (or before) has no DES header data.
TEST(DESHandler, RootEndingBeforeTheHeaderData) {
  scratch::TempDir dir;
  scratch::writeFile(dir / "d3plot", std::vector<char>(64 * 4, '\0'));
  // The file has 256 bytes: the first position is exactly its end, the second 64 bytes beyond.
  // Seeking past the end does not fail by itself, and the number of words present must still come
  // out as 0, not negative.
  for (std::streamoff position : {64 * 4, 80 * 4}) {
    std::ifstream in(dir / "d3plot", std::ios::binary);
    in.seekg(position);
    EXPECT_EQ(scratch::errorOf([&] { DESHandler(4, 1000000, in); }),
              "DESHandler::readBlocks_:File ends inside the DES header data (1 more words needed, 0 present)")
        << position;
  }
}
